/*
 * Runs one HTTP exchange behind Qt's reply interface: it builds the request bytes, turns a parsed
 * header block into attributes and raw headers or a redirect, and passes the body, inflated if
 * need be, into a buffer the reader drains. A queued start() settles the proxy and enters the
 * pool; headers(), body() and bodyComplete() then take the response in that order. An emptied
 * buffer makes readData() queue more inflating or resume the connection. The reply ends in
 * finishNow() or fail(), and both do nothing once it is finished. Slots may delete the reply, so a
 * QPointer is checked where work goes on after metaDataChanged or errorOccurred.
 */
#include "net/reply.h"

#include "net/connection.h"
#include "net/httpparser.h"
#include "net/logging.h"
#include "net/pool.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstring>

using wire::httpText;
using wire::readPiece;

namespace {

// The most inflated at once before the reader sees it.
constexpr qint64 inflatePiece = qint64(64) * 1024;

// Other 3xx codes, such as 300 and 304, are not followed: they reach the caller as ordinary
// answers and finish without an error.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// finishNow() asks for statuses from 400 up. Codes without a case of their own fall to the range
// tests: 502 gives UnknownServerError, 429 gives UnknownContentError.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        if (status > 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::ProtocolFailure;
    }
}

} // namespace

BoundedReply::BoundedReply(HttpConnectionPool *pool, QNetworkAccessManager::Operation op,
                           const QNetworkRequest &request, const QByteArray &body, QObject *parent)
    : QNetworkReply(parent), pool(pool), outgoing(body)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    // Unbuffered keeps QIODevice from holding a second copy, so the size of buffer tells how far
    // the reader has got, which pump() and readData() rely on.
    QNetworkReply::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    redirectsLeft = request.maximumRedirectsAllowed();
    transferTimer.setSingleShot(true);
    // A time-out ends through abort(), so the caller sees OperationCanceledError, as for a cancel
    // of its own.
    connect(&transferTimer, &QTimer::timeout, this, [this] {
        qCDebug(lcNet).noquote() << "transport: transfer time-out =" << url().path();
        abort();
    });
    // Qt's replies start on the next turn of the event loop, once the
    // caller has connected to them.
    QMetaObject::invokeMethod(
        this, [this] { start(); }, Qt::QueuedConnection);
}

BoundedReply::~BoundedReply()
{
    if (carrier)
        carrier->drop();
    if (pool)
        pool->forget(this);
    inflater.end();
}

void BoundedReply::start()
{
    // The call was queued, so the reply may have been aborted or the pool destroyed in the
    // meantime.
    if (isFinished() || !pool)
        return;
    if (const auto *manager = qobject_cast<const BoundedNetworkAccessManager *>(parent())) {
        bool usable = true;
        // start() runs again after a redirect, so the proxy is chosen anew for the new URL.
        proxy = manager->proxyFor(url(), &usable);
        if (!usable) {
            fail(QNetworkReply::ProxyNotFoundError, httpText("No suitable proxy found"));
            return;
        }
    }
    // Armed before queueing, so time spent waiting for a free connection counts towards the
    // time-out.
    restartTransferTimer();
    pool->enqueue(this, false);
}

void BoundedReply::restartTransferTimer()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    const int timeout = int(request().transferTimeoutAsDuration().count());
#else
    const int timeout = request().transferTimeout();
#endif
    // Starting a running timer begins its interval again, so the limit is on the time without
    // progress, not on the whole transfer: with 30,000 ms, a body may take minutes if its pieces
    // come less than 30 seconds apart. Zero or less leaves the timer off.
    if (timeout > 0 && !isFinished())
        transferTimer.start(timeout);
}

// Replies with equal keys may share connections, so whatever makes a connection unfit for another
// reply belongs in the key. It reads proxy, which start() must have set first.
QString BoundedReply::connectionKey() const
{
    QString key = wire::originOf(url());
    if (proxy.type() != QNetworkProxy::NoProxy)
        key += QStringLiteral(" via %1 %2:%3 %4")
                   .arg(int(proxy.type()))
                   .arg(proxy.hostName())
                   .arg(proxy.port())
                   .arg(proxy.user());
    return key;
}

// The caller's own headers go out as set, except Content-Length; the defaults are added where a
// name is absent. With absoluteForm the request line carries the whole URL, the form an HTTP proxy
// expects for a plain http request.
QByteArray BoundedReply::requestBytes(bool absoluteForm) const
{
    const QNetworkRequest &sent = request();
    const QUrl &target = url();
    QByteArray verb;
    switch (operation()) {
    case QNetworkAccessManager::HeadOperation:
        verb = "HEAD";
        break;
    case QNetworkAccessManager::PostOperation:
        verb = "POST";
        break;
    case QNetworkAccessManager::PutOperation:
        verb = "PUT";
        break;
    default:
        verb = "GET";
        break;
    }
    // Fully encoded, the path is plain ASCII, so toLatin1() loses nothing.
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    // hasQuery() is true for an empty query too, so a bare trailing question mark is kept.
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    if (absoluteForm)
        path = target.scheme().toLower().toLatin1() + "://" + wire::authorityOf(target, false) + path;

    QByteArray bytes = verb + ' ' + path + " HTTP/1.1\r\n";
    const QList<QByteArray> names = sent.rawHeaderList();
    const auto has = [&names](const char *name) {
        for (const QByteArray &present : names) {
            if (present.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    if (!has("Host"))
        bytes += "Host: " + wire::authorityOf(target, false) + "\r\n";
    for (const QByteArray &name : names) {
        // A body's length is the body's own.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        bytes += name + ": " + sent.rawHeader(name) + "\r\n";
    }
    if (!has("Connection"))
        bytes += "Connection: Keep-Alive\r\n";
    // A caller that names its own encodings gets the body as it came: headers() then leaves it
    // compressed.
    if (!has("Accept-Encoding"))
        bytes += "Accept-Encoding: gzip, deflate\r\n";
    if (!has("Accept-Language")) {
        // A system locale of de_DE becomes de-DE and is sent as "de-DE,en,*"; en_US gives
        // "en-US,*", and C gives "en,*".
        const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
        QString language;
        if (locale == QLatin1String("C"))
            language = QStringLiteral("en,*");
        else if (locale.startsWith(QLatin1String("en-")))
            language = locale + QLatin1String(",*");
        else
            language = locale + QLatin1String(",en,*");
        bytes += "Accept-Language: " + language.toLatin1() + "\r\n";
    }
    if (!has("User-Agent"))
        bytes += "User-Agent: Mozilla/5.0\r\n";
    // An empty POST or PUT still declares a length of 0, so the server knows that no body follows.
    if (operation() == QNetworkAccessManager::PostOperation || operation() == QNetworkAccessManager::PutOperation)
        bytes += "Content-Length: " + QByteArray::number(outgoing.size()) + "\r\n";
    bytes += "\r\n";
    bytes += outgoing;
    return bytes;
}

// True means the body may follow on the same connection. After false the reply has been
// redirected, has ended or no longer exists, so the caller must not pass it more of this response.
bool BoundedReply::headers(const HttpResponseParser &parser)
{
    status = parser.status();
    restartTransferTimer();
    const QVariant policy = request().attribute(QNetworkRequest::RedirectPolicyAttribute);
    const auto redirectPolicy =
        policy.isValid() ? policy.value<QNetworkRequest::RedirectPolicy>() : QNetworkRequest::NoLessSafeRedirectPolicy;
    // Under the manual and user-verified policies the redirect itself is the answer, with its
    // status, headers and body.
    if (isRedirect(status) && redirectPolicy != QNetworkRequest::ManualRedirectPolicy &&
        redirectPolicy != QNetworkRequest::UserVerifiedRedirectPolicy)
        return followRedirect(parser);

    // Repeated fields are joined as Qt joins them.
    QList<QPair<QByteArray, QByteArray>> joined;
    QByteArray coding;
    const bool decompress = request().rawHeader("Accept-Encoding").isEmpty();
    for (const auto &field : parser.fields()) {
        if (decompress && field.first.compare("Content-Encoding", Qt::CaseInsensitive) == 0)
            coding = field.second.trimmed().toLower();
        bool merged = false;
        const bool length = field.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        for (auto &existing : joined) {
            // The first spelling and position of a name are kept: two Cache-Control fields
            // "no-cache" and "no-store" become "no-cache, no-store". Cookies are joined by a line
            // feed, since a cookie's expiry date may itself contain a comma.
            if (existing.first.compare(field.first, Qt::CaseInsensitive) == 0) {
                // The same length repeated (the parser allows no other) is
                // one length.
                if (length)
                    existing.second = QByteArray::number(parser.contentLength());
                else
                    existing.second +=
                        (field.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + field.second;
                merged = true;
                break;
            }
        }
        if (!merged)
            joined.append(length ? qMakePair(field.first, QByteArray::number(parser.contentLength())) : field);
    }
    const bool compressed = !coding.isEmpty() && coding != "identity";
    for (const auto &field : joined) {
        // An inflated body has no declared length.
        if (compressed && field.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // The declared length counts compressed bytes, which would mislead a reader of the
            // inflated body, so it is kept as an attribute and not as a header.
            setAttribute(QNetworkRequest::OriginalContentLengthAttribute, field.second.toLongLong());
            continue;
        }
        setRawHeader(field.first, field.second);
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(parser.reasonPhrase()));
    setAttribute(QNetworkRequest::ConnectionEncryptedAttribute,
                 url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
    setAttribute(QNetworkRequest::Http2WasUsedAttribute, false);
    setAttribute(QNetworkRequest::HttpPipeliningWasUsedAttribute, false);
    // A coding the inflater does not read, such as br, ends the reply here, before any body byte
    // is taken.
    if (compressed && !inflater.start(coding)) {
        if (carrier)
            carrier->drop();
        fail(QNetworkReply::UnknownContentError,
             httpText("Failed to initialize decompression: %1").arg(QString::fromLatin1(coding)));
        return false;
    }
    QPointer<BoundedReply> self = this;
    Q_EMIT metaDataChanged();
    // self is tested first: if a slot deleted the reply, reading its members would be invalid. A
    // slot may also have aborted it.
    return self && !isFinished() && carrier;
}

// Returns false on every path, since the redirect's own body is not read; the connection is
// dropped instead.
bool BoundedReply::followRedirect(const HttpResponseParser &parser)
{
    QUrl target;
    for (const auto &field : parser.fields()) {
        if (field.first.compare("Location", Qt::CaseInsensitive) == 0) {
            target = QUrl::fromEncoded(field.second);
            break;
        }
    }
    if (carrier)
        carrier->drop();
    // A missing Location leaves target empty, which is invalid too, and so fails here.
    if (!target.isValid()) {
        fail(QNetworkReply::ProtocolUnknownError, httpText("Unknown protocol specified"));
        return false;
    }
    if (redirectsLeft <= 0) {
        fail(QNetworkReply::TooManyRedirectsError, httpText("Too many redirects"));
        return false;
    }
    // A Location of "next?x=1" on a page at /a/b resolves to /a/next?x=1.
    if (target.isRelative())
        target = url().resolved(target);
    const QString scheme = target.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        fail(QNetworkReply::ProtocolUnknownError, httpText("Unknown protocol specified"));
        return false;
    }
    // An unset attribute reads as the enum's zero value, ManualRedirectPolicy, so such a request
    // falls under the https-to-http test below and not under the same-origin one.
    const auto policy =
        request().attribute(QNetworkRequest::RedirectPolicyAttribute).value<QNetworkRequest::RedirectPolicy>();
    const QUrl prior = url();
    if (policy == QNetworkRequest::SameOriginRedirectPolicy &&
        (prior.host() != target.host() || prior.scheme() != target.scheme() || prior.port() != target.port())) {
        qCDebug(lcNet).noquote() << "transport: redirect to another origin refused =" << prior.path();
        fail(QNetworkReply::InsecureRedirectError, httpText("Insecure redirect"));
        return false;
    }
    if (policy != QNetworkRequest::SameOriginRedirectPolicy && prior.scheme() == QLatin1String("https") &&
        scheme == QLatin1String("http")) {
        fail(QNetworkReply::InsecureRedirectError, httpText("Insecure redirect"));
        return false;
    }
    // The count spans the whole chain: with a maximum of 2, the third redirect is refused above.
    --redirectsLeft;
    QNetworkRequest next = request();
    next.setUrl(target);
    next.setMaximumRedirectsAllowed(redirectsLeft);
    // 307 and 308 repeat the same method and body, and a HEAD stays a HEAD.
    if (status != 307 && status != 308 && operation() != QNetworkAccessManager::HeadOperation) {
        // 301, 302 and 303 go on as a GET, without the body.
        setOperation(QNetworkAccessManager::GetOperation);
        outgoing.clear();
        // An invalid QVariant removes the header; without this the GET would still describe the
        // body just cleared.
        next.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
        next.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    }
    setRequest(next);
    setUrl(target);
    retried = false;
    // Queued before redirected is emitted, and nothing is touched afterwards: a slot may delete
    // the reply, which discards the queued call, or abort it, which start() notices.
    QMetaObject::invokeMethod(
        this, [this] { start(); }, Qt::QueuedConnection);
    Q_EMIT redirected(target);
    return false;
}

// Both branches copy the bytes, so data need be valid only during the call.
void BoundedReply::body(const char *data, qsizetype size)
{
    restartTransferTimer();
    if (!inflater.isActive()) {
        buffer.append(data, size);
        Q_EMIT readyRead();
        return;
    }
    inflater.feed(data, size);
    pump();
}

// Inflates the pending compressed bytes a piece at a time, handing each
// piece to the reader before the next, while the reader keeps up.
void BoundedReply::pump()
{
    QPointer<BoundedReply> self = this;
    // The limit is tested before inflating, so the buffer can pass it by one piece: 65,535 bytes
    // held plus 65,536 taken makes 131,071 at most. Once it is full, the loop waits for readData()
    // to empty it.
    while (!isFinished() && inflater.pending() && buffer.size() < inflatePiece) {
        const qsizetype before = buffer.size();
        if (!inflater.take(buffer, inflatePiece)) {
            qCDebug(lcNet).noquote() << "transport: compressed body corrupted =" << url().path();
            if (carrier)
                carrier->drop();
            fail(QNetworkReply::ProtocolFailure, httpText("Data corrupted"));
            return;
        }
        // No output means that another round would make no progress, so the loop ends.
        if (buffer.size() == before)
            break;
        Q_EMIT readyRead();
        if (!self)
            return;
    }
    if (isFinished() || inflater.pending())
        return;
    // The pending input is used up: either the response had already ended and the reply can
    // finish, or the connection is asked for more.
    if (bodyEnded)
        finishNow();
    else if (carrier)
        carrier->resume();
}

void BoundedReply::bodyComplete()
{
    // Set before the test, because a later pump() relies on it to know that it must finish the
    // reply.
    bodyEnded = true;
    if (inflater.pending())
        return; // pump finishes once the rest is inflated
    finishNow();
}

void BoundedReply::finishNow()
{
    if (isFinished())
        return;
    transferTimer.stop();
    inflater.end();
    // An error status does not discard the body: what is in the buffer stays there for the reader.
    if (status >= 400) {
        const QString text =
            httpText("Error transferring %1 - server replied: %2")
                .arg(url().toString(), attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        setError(errorOfStatus(status), text);
        QPointer<BoundedReply> self = this;
        Q_EMIT errorOccurred(error());
        // A slot may have aborted the reply, which then finished inside the emit; going on would
        // emit finished a second time.
        if (!self || isFinished())
            return;
    }
    // Set before the signals, so a slot that reads to the end gets -1 and not 0.
    setFinished(true);
    Q_EMIT readChannelFinished();
    Q_EMIT finished();
}

void BoundedReply::fail(QNetworkReply::NetworkError code, const QString &text)
{
    // The first outcome stands: a failure after the reply has finished changes neither its error
    // nor its signals.
    if (isFinished())
        return;
    transferTimer.stop();
    if (carrier)
        carrier->drop();
    if (pool)
        pool->forget(this);
    // With the inflater ended nothing is pending, so readData() queues no more inflating.
    inflater.end();
    setError(code, text);
    QPointer<BoundedReply> self = this;
    Q_EMIT errorOccurred(code);
    if (!self || isFinished())
        return;
    setFinished(true);
    Q_EMIT finished();
}

void BoundedReply::abort()
{
    if (isFinished())
        return;
    // The connection goes first, so nothing more arrives while the slots run.
    if (carrier)
        carrier->drop();
    // The base class's close() is named explicitly: the override calls abort(), and the two would
    // recurse without end.
    QNetworkReply::close();
    fail(QNetworkReply::OperationCanceledError, QCoreApplication::translate("QNetworkReply", "Operation canceled"));
}

void BoundedReply::close()
{
    abort();
    QNetworkReply::close();
}

qint64 BoundedReply::readData(char *data, qint64 maxSize)
{
    const qint64 taken = qMin<qint64>(maxSize, buffer.size());
    if (taken > 0) {
        std::memcpy(data, buffer.constData(), std::size_t(taken));
        buffer.remove(0, qsizetype(taken));
    }
    // pumpQueued lets one call wait at a time, however many small reads find the buffer empty.
    if (buffer.isEmpty() && !isFinished() && !pumpQueued && (inflater.pending() || carrier)) {
        // The reader has caught up: inflate or read on, on the next turn.
        pumpQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pumpQueued = false;
                // Tested anew, as the reply may have failed or lost its connection since the call
                // was queued.
                if (inflater.pending())
                    pump();
                else if (carrier)
                    carrier->resume();
            },
            Qt::QueuedConnection);
    }
    // -1 marks the end, given once the reply is finished and the buffer drained; before that, 0
    // means that nothing has arrived yet.
    if (taken == 0 && isFinished())
        return -1;
    return taken;
}
