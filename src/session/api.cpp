#include "session/api.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkReply>

#include <chrono>

QNetworkRequest makeApiRequest(const QString &url, unsigned headers, const QString &token, int timeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    if (headers & ApiHeader::JsonContentType)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (headers & ApiHeader::Bearer)
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (headers & ApiHeader::RawJsonContentType)
        request.setRawHeader("Content-Type", "application/json");
    if (timeoutMs > 0) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
        request.setTransferTimeout(std::chrono::milliseconds(timeoutMs));
#else
        request.setTransferTimeout(timeoutMs);
#endif
    }
    return request;
}

bool envelopeSucceeded(const QJsonObject &object)
{
    return object.contains(QLatin1String("code")) && envelopeCode(object) == 0;
}

int envelopeCode(const QJsonObject &object)
{
    return object.value(QLatin1String("code")).toInt(0);
}

ReplyCheck checkReply(QNetworkReply *reply, const ReplyGuard &guard)
{
    reply->deleteLater();
    ReplyCheck check;

    if (guard.checkExpiry && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401) {
        check.outcome = ReplyCheck::Expired;
        return check;
    }
    if (reply->error() != QNetworkReply::NoError) {
        check.outcome = ReplyCheck::NetworkError;
        return check;
    }

    check.body = guard.buffer ? *guard.buffer : reply->readAll();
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
