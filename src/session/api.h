#ifndef VDI_API_H
#define VDI_API_H

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

class QNetworkReply;

// The headers one request of the server's interface needs.
namespace ApiHeader {
enum : unsigned {
    None = 0,
    JsonContentType = 1u << 0,    // the known content-type header, "application/json"
    Bearer = 1u << 1,             // "Authorization: Bearer <token>"
    RawJsonContentType = 1u << 2, // a raw "Content-Type: application/json" header
};
}

// Builds the request for an absolute URL with the given headers and, when
// timeoutMs is positive, a transfer time-out.
QNetworkRequest makeApiRequest(const QString &url, unsigned headers, const QString &token = QString(),
                               int timeoutMs = 0);

// The reply envelope's success test: the object holds "code" and "code"
// reads as 0 (a "code" that is not a number reads as 0).
bool envelopeSucceeded(const QJsonObject &object);

// "code" read as an integer, 0 when missing.
int envelopeCode(const QJsonObject &object);

// The common start of a reply slot.
struct ReplyCheck {
    enum Outcome {
        Expired,      // HTTP 401 on an authenticated reply
        NetworkError, // error() is not NoError
        BadResponse,  // the body is not a JSON object
        Failed,       // an envelope without code 0
        Succeeded,    // an envelope with code 0
    };
    Outcome outcome = NetworkError;
    QByteArray body;
    QJsonObject object;

    bool ok() const { return outcome == Succeeded; }
};

struct ReplyGuard {
    bool checkExpiry = true;            // test HTTP 401 first (every authenticated reply but the heartbeat)
    const QByteArray *buffer = nullptr; // the body gathered as it arrived; else readAll() of the reply
};

// Releases the reply (deleteLater), then tests 401, the network error, the
// JSON object and the envelope, in that order, stopping at the first that
// fails. The body is read only when there is no network error.
ReplyCheck checkReply(QNetworkReply *reply, const ReplyGuard &guard = ReplyGuard());

// Qt enum values by name, for debug lines.
QString networkErrorName(int error);

#endif // VDI_API_H
