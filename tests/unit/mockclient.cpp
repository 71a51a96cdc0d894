/*
 * Sends requests to the mock server and gathers each reply into a plain Result. A test that must
 * act while a request is under way uses send and finish separately; call joins them. The wait runs
 * an event loop, which the reply needs to make progress.
 */
#include "mockclient.h"

#include <QSignalSpy>

QNetworkReply *send(QNetworkAccessManager &manager, const QString &method, const QString &url, const QByteArray &body,
                    const QString &token)
{
    QNetworkRequest request{QUrl(url)};
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return manager.sendCustomRequest(request, method.toLatin1(), body);
}

Result finish(QNetworkReply *reply, int timeoutMs)
{
    Result result;
    // A finished reply does not emit the signal again, so waiting for it would use up the whole
    // time-out.
    if (!reply->isFinished()) {
        QSignalSpy spy(reply, &QNetworkReply::finished);
        spy.wait(timeoutMs);
    }
    // After a time-out this is false while error may still be NoError, so check it first.
    result.finished = reply->isFinished();
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // The reply is given up here, even after a time-out: callers keep only the Result.
    reply->deleteLater();
    return result;
}

Result call(QNetworkAccessManager &manager, const QString &method, const QString &url, const QByteArray &body,
            const QString &token)
{
    return finish(send(manager, method, url, body, token));
}

QByteArray loginBody(const QString &user, const QString &password)
{
    return QJsonDocument(QJsonObject{{"username", user},
                                     {"password", password},
                                     {"client_type", "win_client"},
                                     {"login_server", "127.0.0.1:443"}})
        .toJson();
}
