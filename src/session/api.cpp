#include "session/api.h"

#include "app/logging.h"
#include "net/transport.h"
#include "session/session.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <array>
#include <chrono>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// The table of api.h, in the order of RequestKind.
constexpr int stall = 10000; // every kind's stall time inside a body

constexpr std::array<RequestLimits, 11> defaultLimits = {{
    {5000, 4 * KiB, stall},   // Health
    {5000, 64 * KiB, stall},  // Login
    {10000, 64 * KiB, stall}, // Heartbeat
    {30000, 64 * KiB, stall}, // PasswordChange
    {60000, 32 * MiB, stall}, // VmList
    {30000, 64 * KiB, stall}, // VmStatus
    {30000, 64 * KiB, stall}, // VmSnapshot
    {5000, 64 * KiB, stall},  // VmStart
    {30000, 64 * KiB, stall}, // VmPower
    {30000, 1 * MiB, stall},  // RdpFile
    {30000, 64 * KiB, stall}, // MachineLogin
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
// body grows past its limit, when the exchange outlives its deadline, when
// the body falls silent for longer than the stall time, or when the header
// block breaks HTTP's rules. The deadlines are kept by the window's session
// tracker on the window's own thread, which the network never blocks. A
// child of the reply: it goes when the reply goes.
class ReplyBody : public TrackedRequest
{
public:
    ReplyBody(QNetworkReply *reply, SessionTracker *tracker, const RequestLimits &limits)
        : TrackedRequest(reply), tracker(tracker), limit(limits.maxBodyBytes), deadlineMs(limits.deadlineMs),
          stallMs(limits.stallMs)
    {
        clock.start();
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyBody::checkHeaders);
        connect(reply, &QNetworkReply::readyRead, this, &ReplyBody::gather);
    }

    // Until the headers are in, only the whole exchange's deadline holds: a
    // server may carry out a power operation before it answers.
    int firstDeadlineMs() const { return deadlineMs; }

    QByteArray take()
    {
        QByteArray taken;
        taken.swap(data);
        return taken;
    }

    bool isCutOff() const { return wasCutOff; }
    bool isTooLarge() const { return wasTooLarge; }

protected:
    void deadlinePassed() override
    {
        if (wasCutOff || reply()->isFinished())
            return;
        const qint64 elapsed = clock.elapsed();
        if (elapsed >= deadlineMs || !headersSeen)
            qCDebug(lcSession).noquote() << "sendApiRequest: deadline passed =" << reply()->url().path();
        else
            qCDebug(lcSession).noquote() << "sendApiRequest: reply stalled =" << reply()->url().path();
        cutOff();
    }

private:
    // The headers are in: refuse a header block that breaks HTTP's rules or
    // declares a body past the limit, keep the session's cookies, and from
    // now on wait only for the body.
    void checkHeaders()
    {
        QNetworkReply *source = reply();
        if (wasCutOff)
            return;
        const int status = source->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString fault = headerBlockFault(status, source->rawHeaderPairs());
        if (!fault.isEmpty()) {
            qCDebug(lcSession).noquote() << "sendApiRequest: header block refused =" << fault;
            cutOff();
            return;
        }
        bool known = false;
        const qint64 declared = source->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > limit) {
            cutOff(true);
            return;
        }
        if (tracker && !tracker->ended(source)) {
            const QVariant cookies = source->header(QNetworkRequest::SetCookieHeader);
            if (cookies.isValid())
                tracker->cookies().take(cookies.value<QList<QNetworkCookie>>(), source->url());
        }
        headersSeen = true;
        rescheduleStall();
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
        if (headersSeen)
            rescheduleStall();
    }

    // The next deadline: the stall time from now, or the whole exchange's if
    // that comes first. Moved at most once per tenth of the stall time, so a
    // body of many small pieces does not move it for every one.
    void rescheduleStall()
    {
        const qint64 elapsed = clock.elapsed();
        if (headersSeen && elapsed - lastRescheduled < stallMs / 10 && lastRescheduled >= 0)
            return;
        lastRescheduled = elapsed;
        if (tracker)
            tracker->reschedule(this, int(std::max<qint64>(1, std::min<qint64>(deadlineMs - elapsed, stallMs))));
    }

    void cutOff(bool tooLarge = false)
    {
        QNetworkReply *source = reply();
        if (wasCutOff || source->isFinished())
            return;
        wasCutOff = true;
        wasTooLarge = tooLarge;
        data = QByteArray();
        source->abort();
    }

    QPointer<SessionTracker> tracker;
    QByteArray data;
    QElapsedTimer clock;
    qint64 limit;
    int deadlineMs;
    int stallMs;
    qint64 lastRescheduled = -1;
    bool headersSeen = false;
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
        // HTTP/1.1 only: Qt's HTTP/2 merges a header block of any size on
        // the window's thread, and the card queries gain nothing from it.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // No credentials for any challenge: with this Qt neither answers a
        // WWW-Authenticate (Basic, Digest, NTLM, Negotiate; on Windows not
        // with the signed-in user's own either) nor sends an Authorization
        // of its own, and a 401 reaches the slot as it is.
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        // The manager's cookie jar keeps cookies for the life of the process,
        // across sessions and users: the session keeps its own instead.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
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
    entry.stallMs = limits.stallMs > 0 ? limits.stallMs : fallback.stallMs;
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
    SessionTracker *tracker = SessionTracker::of(window);
    const QByteArray cookies = tracker->current() != 0 ? tracker->cookies().header(request.url()) : QByteArray();
    // The status and restore-point queries fill the cards in by themselves:
    // whatever the user asks for goes ahead of them.
    const bool background = kind == RequestKind::VmStatus || kind == RequestKind::VmSnapshot;
    QNetworkRequest changed;
    if (!cookies.isEmpty() || background) {
        changed = request;
        if (!cookies.isEmpty())
            changed.setRawHeader(QByteArrayLiteral("Cookie"), cookies);
        if (background)
            changed.setAttribute(BackgroundRequestAttribute, true);
    }
    const QNetworkRequest &sent = cookies.isEmpty() && !background ? request : changed;
    QNetworkReply *reply = nullptr;
    switch (verb) {
    case HttpVerb::Get:
        reply = manager->get(sent);
        break;
    case HttpVerb::Post:
        reply = manager->post(sent, body);
        break;
    case HttpVerb::Put:
        reply = manager->put(sent, body);
        break;
    }
    const RequestLimits &limits = currentLimits()[indexOf(kind)];
    auto *gathered = new ReplyBody(reply, tracker, limits);
    tracker->track(gathered, gathered->firstDeadlineMs());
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

QString headerBlockFault(int status, const QList<QNetworkReply::RawHeaderPair> &fields)
{
    if (status >= 100 && status < 200)
        return QStringLiteral("interim reply %1 as the answer").arg(status);
    qint64 total = 0;
    bool chunked = false;
    const QByteArray *length = nullptr;
    for (const QNetworkReply::RawHeaderPair &field : fields) {
        total += field.first.size() + field.second.size() + 4;
        if (field.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = &field.second;
        else if (field.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            chunked = field.second.toLower().contains("chunked");
    }
    if (fields.size() > maxHeaderFields)
        return QStringLiteral("%1 header fields").arg(fields.size());
    if (total > maxHeaderBytes)
        return QStringLiteral("%1 bytes of header fields").arg(total);
    if (length) {
        // One number, or the same one repeated as a list; an empty element
        // is none.
        QByteArray first;
        for (const QByteArray &element : length->split(',')) {
            const QByteArray value = element.trimmed();
            const bool digits = !value.isEmpty() &&
                                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits || (!first.isEmpty() && value != first))
                return QStringLiteral("Content-Length not one number");
            first = value;
        }
        if (chunked)
            return QStringLiteral("Content-Length beside a chunked Transfer-Encoding");
    }
    return QString();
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
