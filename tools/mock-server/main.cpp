// vdi-mock-server: the mock virtual-desktop server as a program, for the demo
// and for trying the client by hand.
//
//   vdi-mock-server --port N --ca-file PATH [--data FILE] [--host 127.0.0.1]
//
// Loads the built-in demo data (or FILE), listens on 127.0.0.1 (port 0: a
// free one), writes the CA certificate to PATH, prints
// "listening on 127.0.0.1:<port>" and runs until SIGINT or SIGTERM (on
// Windows: Ctrl+C or Ctrl+Break).

#include "mockserver.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <chrono>
#include <thread>
#else
#include <pthread.h>
#endif

namespace {

#ifdef _WIN32
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int)
{
    stopRequested = 1;
}
#endif

int usage(const char *message)
{
    std::cerr << "vdi-mock-server: " << message << "\n"
              << "usage: vdi-mock-server --port N --ca-file PATH [--data FILE] [--host 127.0.0.1]\n";
    return 2;
}

bool parsePort(const std::string &text, int &port)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(text.c_str());
    return port >= 0 && port <= 65535;
}

} // namespace

int main(int argc, char **argv)
{
    int port = -1;
    std::string caFile;
    std::string dataFile;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            usage("the mock virtual-desktop server");
            return 0;
        }
        if (i + 1 >= argc)
            return usage(("missing value for " + option).c_str());
        const std::string value = argv[++i];
        if (option == "--port") {
            if (!parsePort(value, port))
                return usage("--port takes a number from 0 to 65535");
        } else if (option == "--ca-file") {
            caFile = value;
        } else if (option == "--data") {
            dataFile = value;
        } else if (option == "--host") {
            if (value != "127.0.0.1" && value != "localhost")
                return usage("only 127.0.0.1 is supported (the server listens on loopback only)");
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    if (port < 0)
        return usage("--port is required");
    if (caFile.empty())
        return usage("--ca-file is required");

#ifdef _WIN32
    std::signal(SIGINT, requestStop);
    std::signal(SIGBREAK, requestStop);
    std::signal(SIGTERM, requestStop);
#else
    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
#endif

    vdimock::MockServer server;
    if (dataFile.empty()) {
        server.loadDemoData();
    } else if (!server.loadDataFile(dataFile)) {
        std::cerr << "vdi-mock-server: cannot read the data file " << dataFile << "\n";
        return 1;
    }
    if (!server.start(port)) {
        std::cerr << "vdi-mock-server: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    if (!server.writeCaCertificate(caFile)) {
        std::cerr << "vdi-mock-server: cannot write the CA certificate to " << caFile << "\n";
        return 1;
    }
    std::cout << "listening on 127.0.0.1:" << server.port() << std::endl;

#ifdef _WIN32
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
#else
    int received = 0;
    sigwait(&signals, &received);
#endif
    server.stop();
    return 0;
}
