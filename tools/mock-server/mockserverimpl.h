#ifndef VDIMOCK_MOCKSERVERIMPL_H
#define VDIMOCK_MOCKSERVERIMPL_H

// The inside of the mock server, shared by its parts and no part of its
// interface: mockserver.cpp (the data, the scripts and the calls that read
// the state), mockroutes.cpp (the ordinary handling of a request: routes,
// token check, handlers), mockrawanswers.cpp (the scripts the mock writes on
// the connection itself) and mocktls.cpp (the TLS set-up, the worker
// threads, start and stop).

#include "certificates.h"
#include "mockserver.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vdimock {

#ifdef _WIN32
using Socket = SOCKET;
using AddressLength = int;
constexpr int shutdownBoth = SD_BOTH;
constexpr int shutdownSend = SD_SEND;
#else
using Socket = int;
using AddressLength = socklen_t;
constexpr int shutdownBoth = SHUT_RDWR;
constexpr int shutdownSend = SHUT_WR;
#endif

using Json = nlohmann::json;
// Replies keep their members in the order written.
using ReplyJson = nlohmann::ordered_json;

// Helpers of every part, defined (and described) in mockroutes.cpp.
bool parseObject(const std::string &text, Json &out);
const Json &member(const Json &value, const char *key);
std::string text(const Json &object, const char *key);
std::string randomHex(std::size_t bytes);
std::string envelope(int code, const std::string &message);

struct User {
    std::string password;
    bool locked = false;
};

struct OwnedMachine {
    std::string owner;
    Machine machine;
};

struct MockServer::Impl {
    mutable std::mutex mutex;
    TlsIdentity identity = TlsIdentity::create();
    std::vector<std::vector<std::string>> offeredProtocols; // ALPN lists, one per handshake that offered any
    mutable std::atomic<int> rawUnderWay{0};

    std::map<std::string, User> users;
    std::vector<OwnedMachine> machines;                // in the order added
    std::unordered_map<int, std::size_t> machineIndex; // id -> position in machines, for lists of thousands
    std::map<std::string, std::string> tokens;         // token -> user
    std::string lastToken;
    std::map<std::pair<std::string, std::string>, Script> scripts;
    std::vector<Request> received;
    std::set<int> connections;            // sockets that carried a request
    std::set<int> answering;              // of those, the ones whose answer is not written yet
    MockServer::TlsHandshakes handshakes; // of the connections that carried a request

    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> heldReleased{false};
    std::atomic<bool> compress{false};
    WeakTls weakTls = WeakTls::None;
    int port = 0;

    OwnedMachine *findMachine(int id)
    {
        const auto found = machineIndex.find(id);
        return found == machineIndex.end() ? nullptr : &machines[found->second];
    }

    const OwnedMachine *findMachine(int id) const { return const_cast<Impl *>(this)->findMachine(id); }

    std::string newToken(const std::string &user)
    {
        std::string token = randomHex(32);
        tokens[token] = user;
        lastToken = token;
        return token;
    }

    // One route: a method ("*": any), the shape of the decoded path it
    // takes, whether it needs a token, and the handler, which gets the
    // token's user and the parts of the path. Paths are matched with plain
    // string operations, never a regular expression (whose matcher recurses
    // once per character): a path of any length costs no stack.
    enum class Shape {
        Exact,        // path is the route's path
        UserMachines, // "/api/v1/users/<anything but empty>/vms"
        Machine,      // "/api/v1/vm/<id: no "/">/<one of the operations>"
        Any,          // every path
    };
    struct Match {
        std::string id;
        std::string operation;
    };
    using Handler = Response (Impl::*)(const Request &, const std::string &user, const Match &);
    struct Route {
        const char *method;
        Shape shape;
        const char *path;                    // Exact
        std::vector<std::string> operations; // Machine
        bool needsToken;
        Handler handler;
    };
    static const std::vector<Route> &routes();
    // The first route of the table that takes the method ("HEAD" as "GET")
    // and the decoded path, with the parts of the path; null for none.
    static const Route *findRoute(const std::string &method, const std::string &path, Match &match);

    // The network path: the routes whose path is fixed go through the
    // library's own dispatch (which reads the body first; their patterns
    // hold no repetition, so matching stays shallow); every other request
    // is routed here before the library routes it. One that carries a body
    // waits until the library has read it and found no handler of its own.
    // Counts a TLS connection's handshake at its first request (under the
    // mutex).
    void countHandshake(SSL *ssl);
    httplib::Server::HandlerResponse preRoute(const httplib::Request &request, httplib::Response &response);
    httplib::Server::HandlerResponse afterBody(const httplib::Request &request, httplib::Response &response);
    static thread_local const Route *routeAfterBody;
    static thread_local Match matchAfterBody;

    // The network path: records the request, answers a scripted one with
    // its script and every other one as answer() does.
    void serve(const Route &route, const Match &match, const httplib::Request &request, httplib::Response &response);
    void answerScript(const httplib::Request &request, httplib::Response &response, const Script &script);
    Response answer(const Route &route, const Request &request, const Match &match);
    std::string userOf(const Request &request) const;

    Response health(const Request &request, const std::string &user, const Match &match);
    Response login(const Request &request, const std::string &user, const Match &match);
    Response heartbeat(const Request &request, const std::string &user, const Match &match);
    Response changePassword(const Request &request, const std::string &user, const Match &match);
    Response machineList(const Request &request, const std::string &user, const Match &match);
    Response machineRequest(const Request &request, const std::string &user, const Match &match);
    Response notFound(const Request &request, const std::string &user, const Match &match);

    // An idle keep-alive connection holds its worker until the client sends
    // again or the keep-alive time runs out, which would make stop() wait
    // for it; shut such sockets down instead. A socket whose answer is not
    // written yet is left alone unless answeringToo: once shut down, the
    // library writes nothing more on it, and a connection closed without an
    // answer makes a client send the request again, to a port that after
    // stop() may belong to any other program. Only sockets still bound to
    // this server's port are touched (a recorded number may have been
    // reused since).
    void closeConnections(bool answeringToo)
    {
        std::set<int> sockets;
        int ownPort = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto it = connections.begin(); it != connections.end();) {
                if (!answeringToo && answering.count(*it) != 0) {
                    ++it;
                    continue;
                }
                sockets.insert(*it);
                it = connections.erase(it);
            }
            ownPort = port;
        }
        for (const int socket : sockets) {
            sockaddr_in local{};
            AddressLength size = sizeof local;
            if (getsockname(Socket(socket), reinterpret_cast<sockaddr *>(&local), &size) != 0 || size != sizeof local ||
                local.sin_family != AF_INET || ntohs(local.sin_port) != ownPort)
                continue;
            ::shutdown(Socket(socket), shutdownBoth);
        }
    }

    // Waits until every answer under way is written, at most milliseconds.
    void waitForAnswers(int milliseconds) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (answering.empty())
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The raw path of a script: everything written on the TLS connection
    // directly, then the connection closed.
    void answerRaw(SSL *ssl, const Script &script) const;
    bool writeRaw(SSL *ssl, const char *data, std::size_t size) const;
    bool writeRaw(SSL *ssl, const std::string &data) const { return writeRaw(ssl, data.data(), data.size()); }
    bool waitWhileConnected(SSL *ssl, int milliseconds) const;

    // Sleeps in small steps; false when the server is stopping meanwhile.
    bool sleepFor(int milliseconds) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            if (stopping)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !stopping;
    }
    // Waits in small steps for releaseHeld(); false when the server is
    // stopping meanwhile.
    bool waitForRelease() const
    {
        while (!heldReleased) {
            if (stopping)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !stopping;
    }
};

} // namespace vdimock

#endif // VDIMOCK_MOCKSERVERIMPL_H
