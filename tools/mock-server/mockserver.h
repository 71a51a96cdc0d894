#ifndef VDIMOCK_MOCKSERVER_H
#define VDIMOCK_MOCKSERVER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

// An HTTPS stand-in for the virtual-desktop server, on 127.0.0.1 only, for
// the tests and the demo. It runs on threads of its own, each with a stack
// of 2 MB on every platform (a Windows thread's), so what would overflow the
// stack there overflows it everywhere; every member function is thread-safe.
//
// Without scripts it behaves like a small server (replies in the envelope
// {"code":0,"data":...} or {"code":N,"message":"..."}):
//   GET  /api/v1/auth/health              200 text/plain "ok"
//   POST /api/v1/auth/login               {"username","password",...}: code 0 with data.token (random per
//                                         login) and data.username; locked user with the right password:
//                                         code 423; otherwise code 1 "Invalid username or password"
//   every other path needs "Authorization: Bearer <issued token>", else HTTP 401 {"code":401,...}
//   POST /api/v1/users/heartbeat          code 0
//   PUT  /api/v1/users/password           {"username","newPassword"}: code 0 and the new password holds
//                                         from the next login; empty newPassword or another user: code 1
//   GET  /api/v1/users/<name>/vms         data: [{"vmid","vm_name","os"}...] of the token's user; the
//                                         percent-decoded <name> must be that user, else HTTP 403 (<name>
//                                         is one segment of the target as sent: an encoded "/" stays in it)
//   GET  /api/v1/vm/<id>/currentstatus    data.status: "running", "stopped" or "paused"
//   GET  /api/v1/vm/<id>/hasmilestone     code 0 with a restore point, else code 1
//   POST /api/v1/vm/<id>/start|shutdown|restart|rollback
//                                         status running|stopped|running|stopped; rollback without a
//                                         restore point: code 1 and no change
//   GET  /api/v1/vm/<id>/rdp              200 application/x-rdp, the machine's RDP text
//   GET  /api/v1/vm/<id>/login            data.command: the machine-login command line
// A machine id that is unknown, not a decimal int or belongs to another user
// gets HTTP 404 {"code":404,...} on every per-machine path; any other path
// or method HTTP 404 {"code":404,...} (HTTP 401 first without a valid
// token); a body that is not a JSON object HTTP 400. Paths are matched whole
// after percent-decoding ("+" stays), the query is ignored; HEAD is answered
// as GET without the body.
//
// The data loader takes a machine id only when it is a whole number in int
// range; anything else makes the whole file refused.
//
// Replies go out as they are, never compressed, whatever the request's
// "Accept-Encoding" says, unless compressReplies(true) asks for the
// behaviour of a compressing server.
namespace vdimock {

// One request as received. Header names are lower case; path is
// percent-decoded, target is the request target as sent.
struct Request {
    std::string method;
    std::string path;
    std::string target;
    std::string body;
    std::map<std::string, std::string> headers;
};

// An answer of the ordinary request handling.
struct Response {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// A canned answer for one method and path, made by aggregate
// initialisation (Script{200, body}, Script{200, body, "text/plain"}) with
// any further field set by name.
//
// A script that sets rawPrefix, rawHeaders, dripIntervalMs, endlessBody,
// endlessHeaders, endlessHeaderLine, endlessChunkExtension, endlessStatusLine or neverAnswer is
// written on the connection byte for byte by the mock itself: rawPrefix (an
// interim reply, say), the status line, "Content-Type", "Content-Length"
// (left out for an endless body; "Transfer-Encoding: chunked" instead for an
// endless chunk extension) and "Connection: close", then rawHeaders, the
// blank line and the body; the connection closes after it. A redirect is status 302 or 307
// with rawHeaders "Location: https://127.0.0.1:1234/x\r\n". Whatever such a
// script sends ends when the client hangs up or the server stops, and then
// frees the server thread.
struct Script {
    int status = 200;
    std::string body{};
    std::string contentType = "application/json";
    int delayMs = 0;                    // wait before answering (stop() cuts it short: HTTP 503 "Server stopping")
    bool dropConnection = false;        // send the headers, then close without the body
    int times = -1;                     // -1: every request; n: the next n requests, then the normal behaviour;
                                        // 0: removes the script of that method and path
    std::string rawHeaders{};           // header bytes written as they are into the header block (any bytes;
                                        // each line ends in "\r\n")
    int dripIntervalMs = 0;             // > 0: the body goes one byte at a time, one every dripIntervalMs
    bool endlessBody = false;           // after body, filler bytes without end (no length; about 8 MB/s at most,
                                        // dripped too when dripIntervalMs > 0)
    bool endlessHeaders = false;        // after the status line and rawHeaders, header lines without end
    bool endlessHeaderLine = false;     // after the status line and rawHeaders, one header line without end
    bool endlessChunkExtension = false; // a chunked body whose first chunk-size line never ends
    bool endlessStatusLine = false;     // after rawPrefix, a status line without end
    std::string rawPrefix{};            // bytes written before the status line (any bytes)
    bool neverAnswer = false;           // read and record the request, then send nothing at all
    bool held = false;                  // after any delay, wait for releaseHeld() (stop() cuts it short as a delay)
};

struct Machine {
    int id = 0;
    std::string name;
    std::string status = "stopped"; // "running", "stopped" or "paused"
    bool hasRestorePoint = false;
    std::string rdp;     // RDP file text; empty: one is made up from the machine
    std::string command; // machine-login command; empty: "vorel-client template.rdp /v:vm-<id>"
    std::string os;
};

// What a hostile server's TLS may offer below a careful client's floor. The
// mock lowers its own security level for it (0: it is the hostile side);
// the certificate stays under the server's CA.
enum class WeakTls {
    None,          // TLS 1.1 or later, an EC P-256 key signed with SHA-256
    Tls10Only,     // TLS 1.0 and nothing else
    Tls11Only,     // TLS 1.1 and nothing else
    Sha1Signature, // a server certificate signed with SHA-1 by an intermediate under the CA
    Rsa1024Key,    // a server certificate with a 1024-bit RSA key
};

class MockServer
{
public:
    MockServer();
    ~MockServer(); // stops
    MockServer(const MockServer &) = delete;
    MockServer &operator=(const MockServer &) = delete;

    // The built-in data: the content of tools/mock-server/demo-data.json.
    void loadDemoData();
    // Adds the users and machines of a data file (same format as
    // demo-data.json). False when it cannot be read or is malformed.
    bool loadDataFile(const std::string &path);
    bool loadData(const std::string &jsonText);

    void addUser(const std::string &name, const std::string &password, bool locked = false);
    void addMachine(const std::string &user, const Machine &machine);
    void setMachineStatus(int id, const std::string &status);
    void setRestorePoint(int id, bool hasRestorePoint);

    // From now on this server's certificate is signed by the CA shared by
    // every server of this process that asks for it (see
    // TlsIdentity::createWithSharedCa); call before start().
    void useSharedCertificateAuthority();

    // With true, every reply but the raw scripts' is compressed as a
    // compressing server does it: a JSON or text body with "br" when the
    // request accepts it, else with "gzip" when it accepts that, and
    // "Content-Encoding" says so. Off by default, so a test or the demo does
    // not spend its time compressing. False, changing nothing, when asked to
    // compress where the library was built without compression.
    bool compressReplies(bool on);

    // From the next start() on, the TLS this server offers is weak in that
    // way (a certificate weakness takes a fresh server certificate under the
    // same CA; call after useSharedCertificateAuthority()). False when that
    // certificate cannot be made.
    bool offerWeakTls(WeakTls weakness);

    // Listens on 127.0.0.1 (port 0: a free port) and returns once it does.
    bool start(int port = 0);
    // Stops listening; an answer under way is written first (a delayed one
    // as HTTP 503 "Server stopping"), then every connection is closed.
    void stop();
    int port() const; // 0 when not listening

    std::string caCertificatePem() const;
    bool writeCaCertificate(const std::string &path) const;

    // A scripted method and path (exact match; method "*" matches any
    // method) answers with the script, before any login or token check.
    void script(const std::string &method, const std::string &path, const Script &script);
    void clearScripts();
    // Lets every held answer go, those waiting now and those to come.
    void releaseHeld();

    // The ordinary handling of one request without a connection (routing,
    // body, token check and the change it makes), as the network path runs
    // it for every request that no script answers; for fuzzing and tests.
    // Scripts, delays and drops play no part, and the request is not
    // recorded. The target is what is routed (the path when the target is
    // empty; a target of over 8192 bytes gets HTTP 414, as on the network);
    // header names are matched without regard to case.
    Response respond(const Request &request);

    // How many scripted answers the mock is writing itself right now (each
    // ends when the client hangs up).
    int rawAnswersUnderWay() const;

    // The application protocols (ALPN) that the clients offered, one list
    // per TLS handshake that offered any, in order; the mock picks none.
    std::vector<std::vector<std::string>> offeredProtocols() const;

    // The TLS connections that carried a request, by how their handshake
    // went: a new session or one resumed.
    struct TlsHandshakes {
        int full = 0;
        int resumed = 0;
    };
    TlsHandshakes tlsHandshakes() const;

    // Every request received, in order of arrival (scripted and rejected
    // ones too), recorded before any delay.
    std::vector<Request> requests() const;
    void clearRequests();

    // Issues a token for a user as a login would (for tests that skip the
    // login); empty for an unknown user.
    std::string issueToken(const std::string &user);
    // The token of the last successful login or issueToken.
    std::string lastToken() const;

    std::string machineStatus(int id) const; // empty for an unknown machine
    bool hasRestorePoint(int id) const;
    std::string passwordOf(const std::string &user) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vdimock

#endif // VDIMOCK_MOCKSERVER_H
