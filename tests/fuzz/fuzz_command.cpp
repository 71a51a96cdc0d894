// The machine login reply: "data.command" over arbitrary JSON, and the split
// of any command line into the client's arguments.

#include "fuzzcheck.h"

#include "launch/command.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);

    const QJsonObject reply = QJsonDocument::fromJson(input).object();
    const QString fromReply = loginCommand(reply);
    FUZZ_CHECK(fromReply.isEmpty() ||
               fromReply == reply.value(QLatin1String("data")).toObject().value(QLatin1String("command")).toString());

    const QString rdpFilePath = QStringLiteral("/home/user/.local/share/VDIClient/template.rdp");
    for (const QString &command : {fuzz::text(data, size), fromReply}) {
        const std::optional<QStringList> arguments = clientArguments(command, rdpFilePath);
        const QStringList parts = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        FUZZ_CHECK(arguments.has_value() == !parts.isEmpty());
        if (!arguments)
            continue;
        FUZZ_CHECK(arguments->size() == parts.size() - 1);
        for (const QString &argument : *arguments) {
            // One argument never becomes two nor an empty one; the RDP file
            // is named only by its stored path.
            FUZZ_CHECK(!argument.isEmpty() && !argument.contains(QLatin1Char(' ')));
            FUZZ_CHECK(!argument.contains(QLatin1String("template.rdp")) || argument == rdpFilePath);
        }
    }
    return 0;
}
