#ifndef VDI_API_H
#define VDI_API_H

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;
class QObject;

// The headers one request of the server's interface needs.
namespace ApiHeader {
enum : unsigned {
    None = 0,
    JsonContentType = 1u << 0,    // the known content-type header, "application/json"
    Bearer = 1u << 1,             // "Authorization: Bearer <token>"
    RawJsonContentType = 1u << 2, // a raw "Content-Type: application/json" header
};
}

// Every kind of request the client sends. Each kind has its limits: a
// deadline for the whole exchange (connecting, headers and body, however
// slowly the server drips them) and a largest body. Past either the request
// is aborted and its reply slot sees a network error with no body.
//
// | Kind           | Requests                              | Deadline | Largest body |
// |----------------|---------------------------------------|----------|--------------|
// | Health         | health check                          |   5 s    |   4 KiB      |
// | Login          | login                                 |   5 s    |  64 KiB      |
// | Heartbeat      | heartbeat                             |  10 s    |  64 KiB      |
// | PasswordChange | password change                       |  30 s    |  64 KiB      |
// | VmList         | machine list (many thousand machines) |  60 s    |  32 MiB      |
// | VmStatus       | status query                          |  30 s    |  64 KiB      |
// | VmSnapshot     | restore-point query                   |  30 s    |  64 KiB      |
// | VmStart        | start (as its 5 s guard timer)        |   5 s    |  64 KiB      |
// | VmPower        | shutdown, restart, rollback           |  30 s    |  64 KiB      |
// | RdpFile        | RDP file                              |  30 s    |   1 MiB      |
// | MachineLogin   | machine login                         |  30 s    |  64 KiB      |
//
// The heartbeat's deadline is shorter than its 15 s interval, so two
// heartbeats never wait side by side. The health check and the login also
// keep their 5 s transfer time-out. A list of 10000 machines with long names
// takes about 2 MiB.
//
// Whatever the kind, no stretch of a reply's body may stay silent longer
// than 10 s (the stall time); the headers have the whole deadline (a server
// may answer a power operation once it is carried out). The header block is refused, and the request fails at once,
// when it breaks HTTP's rules: more than maxHeaderFields fields, more than
// maxHeaderBytes in all, a Content-Length that is not one number (two that
// differ, say) or one beside a chunked Transfer-Encoding, or an interim (1xx)
// reply that reaches the client as the answer. Every request speaks
// HTTP/1.1 only, answers no authentication challenge with any credentials
// (a 401 stays a 401) and takes no part in the manager's cookie jar: the
// window's session keeps its own cookies (see SessionCookies).
enum class RequestKind {
    Health,
    Login,
    Heartbeat,
    PasswordChange,
    VmList,
    VmStatus,
    VmSnapshot,
    VmStart,
    VmPower,
    RdpFile,
    MachineLogin,
};

struct RequestLimits {
    int deadlineMs = 0;
    qint64 maxBodyBytes = 0;
    int stallMs = 0; // no silence in the body lasts longer
};

// The largest header block a reply may have, and its most fields.
inline constexpr int maxHeaderBytes = 256 * 1024;
inline constexpr int maxHeaderFields = 100;

// The limits of a kind, from the table above.
RequestLimits requestLimits(RequestKind kind);

// Replaces the limits of one kind for the rest of the process, so tests can
// reach a deadline, a stall or a size limit quickly; a value of 0 keeps the
// table's.
void overrideRequestLimits(RequestKind kind, RequestLimits limits);

// The longest token the client accepts from the login reply.
inline constexpr int maxTokenLength = 4096;

// True when a token can go into a header as it is: printable ASCII without
// blanks (no CR, LF, NUL or other control byte), at most maxTokenLength
// characters. The empty token (a login reply without one) is acceptable: no
// authenticated request is sent with it but the RDP file's.
bool isAcceptableToken(const QString &token);

// Builds the request for an absolute URL with the given headers and, when
// timeoutMs is positive, a transfer time-out. Every request follows
// redirects only to its own origin (scheme, host and port): one to another
// origin fails as a network error, so neither the login body nor the token
// ever leaves for a server the user did not type. A token that is not
// acceptable never goes into a header.
QNetworkRequest makeApiRequest(const QString &url, unsigned headers, const QString &token = QString(),
                               int timeoutMs = 0);

enum class HttpVerb { Get, Post, Put };

// Sends a request through the manager as one request of the window's
// current session (see session/session.h): the reply is tagged with the
// session, so its slot can tell a reply of an ended session, and ending the
// session aborts it. Its body is gathered as it arrives, up to the kind's
// largest body, and the whole exchange is given up at the kind's deadline.
QNetworkReply *sendApiRequest(QNetworkAccessManager *manager, QObject *window, RequestKind kind, HttpVerb verb,
                              const QNetworkRequest &request, const QByteArray &body = QByteArray());

// The body gathered for a reply sent by sendApiRequest, handed over once
// (the reply keeps no copy). Empty when the body was cut off by the size
// limit or the deadline; then the reply also has an error.
QByteArray takeReplyBody(QNetworkReply *reply);

// True when the size limit, the deadline, the stall time or a refused
// header block cut the reply off.
bool replyCutOff(const QNetworkReply *reply);
// True when the size limit cut it off (its declared length or its body).
bool replyTooLarge(const QNetworkReply *reply);

// Why a header block is refused; empty when it is acceptable. Takes the
// reply's status and its header fields as the reply holds them (a repeated
// field joined into one with ", ").
QString headerBlockFault(int status, const QList<QNetworkReply::RawHeaderPair> &fields);

// The reply envelope's success test: the object holds "code" and "code"
// reads as 0 (a "code" that is not a number reads as 0).
bool envelopeSucceeded(const QJsonObject &object);

// "code" read as an integer, 0 when missing or not a number; -1 for a
// number that is not a whole int.
int envelopeCode(const QJsonObject &object);

// The common start of a reply slot.
struct ReplyCheck {
    enum Outcome {
        Ended,        // the reply belongs to a session that has ended: do nothing
        Expired,      // HTTP 401 on an authenticated reply
        NetworkError, // error() is not NoError (a cut-off body included)
        BadResponse,  // the body is not a JSON object
        Failed,       // an envelope without code 0
        Succeeded,    // an envelope with code 0
    };
    Outcome outcome = NetworkError;
    QByteArray body;
    QJsonObject object;

    bool ok() const { return outcome == Succeeded; }
};

// What checkReply tests and where it takes the body from.
struct ReplyCheckOptions {
    bool checkExpiry = true;            // test HTTP 401 (off for the heartbeat, the health check and the login)
    const QByteArray *buffer = nullptr; // the body gathered into a buffer of the window; else the reply's own
    bool json = true;                   // false: a body that is not JSON (the health check, the RDP file), which
                                        // succeeds as it is once there is no network error; the slot reads it
    bool checkNetworkError = true;      // false: the body alone decides (the login reply); a cut-off body is none
};

// Releases the reply (deleteLater), then tests the session, 401, the network
// error, the JSON object and the envelope, in that order, stopping at the
// first that fails. The body is read only when there is no network error
// (or when the options leave the network error untested).
ReplyCheck checkReply(QObject *window, QNetworkReply *reply, const ReplyCheckOptions &options = ReplyCheckOptions());

// Qt enum values by name, for debug lines.
QString networkErrorName(int error);

#endif // VDI_API_H
