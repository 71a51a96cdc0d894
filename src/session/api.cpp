#include "session/api.h"

#include "session/session.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <array>
#include <chrono>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// The table of api.h, in the order of RequestKind.
constexpr std::array<RequestLimits, 11> defaultLimits = {{
    {5000, 4 * KiB},   // Health
    {5000, 64 * KiB},  // Login
    {10000, 64 * KiB}, // Heartbeat
    {30000, 64 * KiB}, // PasswordChange
    {60000, 32 * MiB}, // VmList
    {30000, 64 * KiB}, // VmStatus
    {30000, 64 * KiB}, // VmSnapshot
    {5000, 64 * KiB},  // VmStart
    {30000, 64 * KiB}, // VmPower
    {30000, 1 * MiB},  // RdpFile
    {30000, 64 * KiB}, // MachineLogin
}};

std::array<RequestLimits, 11> &currentLimits()
{
    static std::array<RequestLimits, 11> limits = defaultLimits;
    return limits;
}

std::size_t indexOf(RequestKind kind)
{
    return static_cast<std::size_t>(kind);
}

// Gathers one reply's body as it arrives and gives the reply up when the
// body grows past its limit or the exchange outlives its deadline (which the
// window's session tracker keeps). A child of the reply: it goes when the
// reply goes.
class ReplyBody : public TrackedRequest
{
public:
    ReplyBody(QNetworkReply *reply, qint64 limit) : TrackedRequest(reply), limit(limit)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyBody::checkDeclaredLength);
        connect(reply, &QNetworkReply::readyRead, this, &ReplyBody::gather);
    }

    QByteArray take()
    {
        QByteArray taken;
        taken.swap(data);
        return taken;
    }

    bool isCutOff() const { return wasCutOff; }
    bool isTooLarge() const { return wasTooLarge; }

protected:
    void deadlinePassed() override { cutOff(); }

private:
    // A declared length past the limit ends the request before any of the
    // body is read.
    void checkDeclaredLength()
    {
        bool known = false;
        const qint64 declared = reply()->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > limit)
            cutOff(true);
    }

    void gather()
    {
        QNetworkReply *source = reply();
        if (wasCutOff) {
            source->skip(source->bytesAvailable());
            return;
        }
        if (source->bytesAvailable() > limit - data.size()) {
            cutOff(true);
            return;
        }
        data.append(source->readAll());
    }

    void cutOff(bool tooLarge = false)
    {
        if (wasCutOff || reply()->isFinished())
            return;
        wasCutOff = true;
        wasTooLarge = tooLarge;
        data = QByteArray();
        reply()->abort();
    }

    QByteArray data;
    qint64 limit;
    bool wasCutOff = false;
    bool wasTooLarge = false;
};

ReplyBody *bodyOf(const QNetworkReply *reply)
{
    return dynamic_cast<ReplyBody *>(TrackedRequest::of(reply));
}

// The parts every request shares, built once: the redirect policy and the
// fixed header values.
const QNetworkRequest &requestPrototype()
{
    static const QNetworkRequest prototype = [] {
        QNetworkRequest request;
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        return request;
    }();
    return prototype;
}

const QByteArray &jsonContentType()
{
    static const QByteArray value = QByteArrayLiteral("application/json");
    return value;
}

// The Authorization value of the last token, so a list of many machines
// builds it once, not once per status query.
QByteArray bearerValue(const QString &token)
{
    static QString lastToken;
    static QByteArray lastValue = QByteArrayLiteral("Bearer ");
    if (token != lastToken) {
        lastToken = token;
        lastValue = QByteArrayLiteral("Bearer ") + token.toLatin1();
    }
    return lastValue;
}

} // namespace

RequestLimits requestLimits(RequestKind kind)
{
    return currentLimits()[indexOf(kind)];
}

void overrideRequestLimits(RequestKind kind, RequestLimits limits)
{
    RequestLimits &entry = currentLimits()[indexOf(kind)];
    const RequestLimits &fallback = defaultLimits[indexOf(kind)];
    entry.deadlineMs = limits.deadlineMs > 0 ? limits.deadlineMs : fallback.deadlineMs;
    entry.maxBodyBytes = limits.maxBodyBytes > 0 ? limits.maxBodyBytes : fallback.maxBodyBytes;
}

bool isAcceptableToken(const QString &token)
{
    if (token.size() > maxTokenLength)
        return false;
    for (const QChar c : token) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    return true;
}

QNetworkRequest makeApiRequest(const QString &url, unsigned headers, const QString &token, int timeoutMs)
{
    QNetworkRequest request = requestPrototype();
    request.setUrl(QUrl(url));
    if (headers & ApiHeader::JsonContentType)
        request.setHeader(QNetworkRequest::ContentTypeHeader, jsonContentType());
    if ((headers & ApiHeader::Bearer) && isAcceptableToken(token))
        request.setRawHeader(QByteArrayLiteral("Authorization"), bearerValue(token));
    if (headers & ApiHeader::RawJsonContentType)
        request.setRawHeader(QByteArrayLiteral("Content-Type"), jsonContentType());
    if (timeoutMs > 0) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
        request.setTransferTimeout(std::chrono::milliseconds(timeoutMs));
#else
        request.setTransferTimeout(timeoutMs);
#endif
    }
    return request;
}

QNetworkReply *sendApiRequest(QNetworkAccessManager *manager, QObject *window, RequestKind kind, HttpVerb verb,
                              const QNetworkRequest &request, const QByteArray &body)
{
    QNetworkReply *reply = nullptr;
    switch (verb) {
    case HttpVerb::Get:
        reply = manager->get(request);
        break;
    case HttpVerb::Post:
        reply = manager->post(request, body);
        break;
    case HttpVerb::Put:
        reply = manager->put(request, body);
        break;
    }
    const RequestLimits &limits = currentLimits()[indexOf(kind)];
    SessionTracker::of(window)->track(new ReplyBody(reply, limits.maxBodyBytes), limits.deadlineMs);
    return reply;
}

QByteArray takeReplyBody(QNetworkReply *reply)
{
    if (ReplyBody *body = bodyOf(reply))
        return body->take();
    return reply->readAll();
}

bool replyCutOff(const QNetworkReply *reply)
{
    const ReplyBody *body = bodyOf(reply);
    return body && body->isCutOff();
}

bool replyTooLarge(const QNetworkReply *reply)
{
    const ReplyBody *body = bodyOf(reply);
    return body && body->isTooLarge();
}

bool envelopeSucceeded(const QJsonObject &object)
{
    return object.contains(QLatin1String("code")) && envelopeCode(object) == 0;
}

int envelopeCode(const QJsonObject &object)
{
    // A number that is no whole int (0.5, 4294967296) reads as a failure,
    // never as the 0 that toInt falls back to.
    const QJsonValue code = object.value(QLatin1String("code"));
    if (code.isDouble() && code.toDouble() != 0 && code.toInt(0) == 0)
        return -1;
    return code.toInt(0);
}

ReplyCheck checkReply(QObject *window, QNetworkReply *reply, const ReplyCheckOptions &options)
{
    reply->deleteLater();
    ReplyCheck check;

    if (SessionTracker::of(window)->ended(reply)) {
        check.outcome = ReplyCheck::Ended;
        return check;
    }
    if (options.checkExpiry && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401) {
        check.outcome = ReplyCheck::Expired;
        return check;
    }
    if (options.checkNetworkError && (reply->error() != QNetworkReply::NoError || replyCutOff(reply))) {
        check.outcome = ReplyCheck::NetworkError;
        return check;
    }

    check.body = options.buffer ? *options.buffer : takeReplyBody(reply);
    if (!options.json) {
        check.outcome = ReplyCheck::Succeeded;
        return check;
    }
    const QJsonDocument document = QJsonDocument::fromJson(check.body);
    if (document.isNull() || !document.isObject()) {
        check.outcome = ReplyCheck::BadResponse;
        return check;
    }
    check.object = document.object();
    check.outcome = envelopeSucceeded(check.object) ? ReplyCheck::Succeeded : ReplyCheck::Failed;
    return check;
}

QString networkErrorName(int error)
{
    const QMetaEnum meta = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char *name = meta.valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(error);
}
