/*
 * Holds both ends of the hand-over and the test for a program that takes part in it. handOver
 * writes a compact JSON object and readHandover accepts it back; they share the two key names
 * below, so a renamed key changes on both sides of one build.
 */
#include "common/handover.h"

#include <QByteArrayMatcher>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString rdpFileKey = QStringLiteral("rdpFile");
const QString passwordKey = QStringLiteral("password");

} // namespace

bool declaresHandover(const QString &programPath)
{
    QFile program(programPath);
    if (!program.open(QIODevice::ReadOnly))
        return false;
    const QByteArray declaration(launcherDeclaration);
    const QByteArrayMatcher matcher(declaration);
    constexpr qint64 chunkBytes = qint64{1024} * 1024;
    // Each chunk begins with the end of the one before, so a declaration
    // across a chunk's end is found too.
    QByteArray window;
    qint64 seen = 0;
    while (seen < maxProgramBytes) {
        const QByteArray chunk = program.read(chunkBytes);
        // Empty at the end of the file and on a read error alike; both count as not declared.
        if (chunk.isEmpty())
            return false;
        seen += chunk.size();
        // Keeps one byte less than the declaration's length: enough to complete one that is split
        // between chunks, too little to hold a whole one.
        window = window.right(declaration.size() - 1) + chunk;
        if (matcher.indexIn(window) >= 0)
            return true;
    }
    return false;
}

Handover handOver(const QStringList &arguments, const QString &rdpFilePath)
{
    Handover handover;
    QJsonObject object{{rdpFileKey, rdpFilePath}};
    // For example, "/v:host" and "/p:abc" leave "/v:host" as the only argument and "abc" as the
    // password. A bare "/p:" still stores a password, an empty one.
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("/p:")))
            object.insert(passwordKey, argument.mid(3));
        else
            handover.arguments.append(argument);
    }
    handover.input = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return handover;
}

HandedOver readHandover(const QByteArray &input)
{
    HandedOver handedOver;
    if (input.size() > maxHandoverBytes)
        return handedOver;
    const QJsonDocument document = QJsonDocument::fromJson(input);
    if (!document.isObject())
        return handedOver;
    const QJsonObject object = document.object();
    const QJsonValue rdpFile = object.value(rdpFileKey);
    const QJsonValue password = object.value(passwordKey);
    // An absent password is accepted, but a JSON null or a number under its key refuses the whole
    // input.
    if (!rdpFile.isString() || !(password.isUndefined() || password.isString()))
        return handedOver;
    handedOver.valid = true;
    handedOver.rdpFile = rdpFile.toString();
    handedOver.hasPassword = password.isString();
    handedOver.password = password.toString();
    return handedOver;
}
