// The listening server: its TLS identity and context (a weak one on
// request, the offered application protocols recorded), the worker threads,
// start and stop.

#include "mockserverimpl.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>

namespace vdimock {

namespace {

constexpr const char *loopback = "127.0.0.1";
constexpr int workerThreads = 48;
// The stack of every worker thread: what a thread gets by default on Windows
// (MinGW), so a request that needs more stack fails here as it would there.
constexpr std::size_t workerStackBytes = 2 * 1024 * 1024;
constexpr std::size_t keepAliveMaxCount = 1000;

#ifndef _WIN32
// The library's task queue with threads of a fixed stack size
// (workerStackBytes), where a thread's default stack is larger.
class WorkerPool : public httplib::TaskQueue
{
public:
    explicit WorkerPool(int count)
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, workerStackBytes);
        for (int i = 0; i < count; ++i) {
            pthread_t thread;
            if (pthread_create(&thread, &attributes, &WorkerPool::run, this) == 0)
                threads.push_back(thread);
        }
        pthread_attr_destroy(&attributes);
    }
    ~WorkerPool() override { shutdown(); }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void enqueue(std::function<void()> job) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // Runs the jobs still queued, then ends the threads.
    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (const pthread_t thread : threads)
            pthread_join(thread, nullptr);
        threads.clear();
    }

private:
    static void *run(void *pool)
    {
        static_cast<WorkerPool *>(pool)->work();
        return nullptr;
    }
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }

    std::vector<pthread_t> threads;
    std::deque<std::function<void()>> jobs;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
};
#endif

} // namespace

void MockServer::Impl::countHandshake(SSL *ssl)
{
    // One mark per connection, on the connection itself.
    static const int counted = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    if (counted < 0 || SSL_get_ex_data(ssl, counted))
        return;
    SSL_set_ex_data(ssl, counted, this);
    if (SSL_session_reused(ssl))
        ++handshakes.resumed;
    else
        ++handshakes.full;
}

MockServer::TlsHandshakes MockServer::tlsHandshakes() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->handshakes;
}

void MockServer::useSharedCertificateAuthority()
{
    d->identity = TlsIdentity::createWithSharedCa();
}

bool MockServer::offerWeakTls(WeakTls weakness)
{
    d->weakTls = weakness;
    WeakCertificate certificate = WeakCertificate::None;
    if (weakness == WeakTls::Sha1Signature)
        certificate = WeakCertificate::Sha1Signature;
    else if (weakness == WeakTls::Rsa1024Key)
        certificate = WeakCertificate::Rsa1024Key;
    d->identity = TlsIdentity::reissued(std::move(d->identity), certificate);
    return d->identity.isValid();
}

bool MockServer::start(int port)
{
    stop();
    if (!d->identity.isValid())
        return false;
    const WeakTls weakness = d->weakTls;
    X509 *certificate = d->identity.serverCertificate.get();
    X509 *intermediate = d->identity.intermediateCertificate.get();
    EVP_PKEY *key = d->identity.serverKey.get();
    auto server = std::make_unique<httplib::SSLServer>([weakness, certificate, intermediate, key](SSL_CTX &context) {
        SSL_CTX_set_options(&context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
        int lowest = TLS1_1_VERSION;
        int highest = 0;
        if (weakness == WeakTls::Tls10Only)
            lowest = highest = TLS1_VERSION;
        else if (weakness == WeakTls::Tls11Only)
            lowest = highest = TLS1_1_VERSION;
        if (weakness != WeakTls::None) {
            // The hostile side: whatever the library's own floor, it offers
            // what it was asked to (before the certificate, which a level
            // above 0 refuses to serve).
            if (SSL_CTX_set_cipher_list(&context, "DEFAULT:@SECLEVEL=0") != 1)
                return false;
            SSL_CTX_set_security_level(&context, 0);
        }
        return SSL_CTX_set_min_proto_version(&context, lowest) == 1 &&
               SSL_CTX_set_max_proto_version(&context, highest) == 1 &&
               SSL_CTX_use_certificate(&context, certificate) == 1 && SSL_CTX_use_PrivateKey(&context, key) == 1 &&
               (!intermediate || SSL_CTX_add1_chain_cert(&context, intermediate) == 1);
    });
    if (!server->is_valid())
        return false;
    // Records the application protocols a client offers and picks none, so
    // the connection speaks HTTP/1.1.
    SSL_CTX_set_alpn_select_cb(
        server->ssl_context(),
        [](SSL *, const unsigned char **, unsigned char *, const unsigned char *in, unsigned int inlen,
           void *arg) -> int {
            std::vector<std::string> offered;
            for (unsigned int at = 0; at < inlen;) {
                const unsigned int length = in[at];
                if (at + 1 + length > inlen)
                    break;
                offered.emplace_back(reinterpret_cast<const char *>(in + at + 1), length);
                at += 1 + length;
            }
            Impl *impl = static_cast<Impl *>(arg);
            std::lock_guard<std::mutex> lock(impl->mutex);
            impl->offeredProtocols.push_back(std::move(offered));
            return SSL_TLSEXT_ERR_NOACK;
        },
        d.get());
#ifdef _WIN32
    // A Windows thread has the 2 MB stack already.
    server->new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
#else
    server->new_task_queue = [] { return new WorkerPool(workerThreads); };
#endif
    server->set_keep_alive_max_count(keepAliveMaxCount);
    server->set_tcp_nodelay(true);
    Impl *impl = d.get();
    server->set_pre_routing_handler([impl](const httplib::Request &request, httplib::Response &response) {
        return impl->preRoute(request, response);
    });
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([impl](const httplib::Request &request, httplib::Response &response) {
            return impl->afterBody(request, response);
        }));
    // The fixed paths (no character of them means more than itself to the
    // library's patterns).
    for (const Impl::Route &route : Impl::routes()) {
        if (route.shape != Impl::Shape::Exact)
            continue;
        const auto handler = [impl, &route](const httplib::Request &request, httplib::Response &response) {
            impl->serve(route, Impl::Match(), request, response);
        };
        const std::string method = route.method;
        if (method == "GET")
            server->Get(route.path, handler);
        else if (method == "POST")
            server->Post(route.path, handler);
        else if (method == "PUT")
            server->Put(route.path, handler);
    }

    int bound = -1;
    if (port == 0)
        bound = server->bind_to_any_port(loopback);
    else if (server->bind_to_port(loopback, port))
        bound = port;
    if (bound <= 0)
        return false;

    d->stopping = false;
    httplib::SSLServer *raw = server.get();
    d->server = std::move(server);
    d->thread = std::thread([raw] { raw->listen_after_bind(); });
    // The socket listens already; wait until the accept loop runs.
    for (int i = 0; i < 2000 && !raw->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(d->mutex);
    d->port = bound;
    return true;
}

void MockServer::stop()
{
    if (!d->server)
        return;
    d->stopping = true;
    d->server->stop();
    d->closeConnections();
    if (d->thread.joinable())
        d->thread.join();
    d->server.reset();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->port = 0;
}

int MockServer::port() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->port;
}

std::string MockServer::caCertificatePem() const
{
    return d->identity.caCertificatePem();
}

bool MockServer::writeCaCertificate(const std::string &path) const
{
    const std::string pem = caCertificatePem();
    if (pem.empty())
        return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file << pem;
    file.close();
    return bool(file);
}

} // namespace vdimock
