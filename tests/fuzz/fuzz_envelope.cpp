// Replies as JSON: the envelope's success test and code, and the machine
// records of a list, over any document.

#include "fuzzcheck.h"

#include "session/api.h"
#include "vms/vmrecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    const QJsonObject object = document.object();

    const bool succeeded = envelopeSucceeded(object);
    const int code = envelopeCode(object);
    const QJsonValue codeValue = object.value(QLatin1String("code"));
    FUZZ_CHECK(!succeeded || (object.contains(QLatin1String("code")) && code == 0));
    // A number other than 0 is never success, however large or fractional.
    if (codeValue.isDouble())
        FUZZ_CHECK(succeeded == (codeValue.toDouble() == 0));

    QJsonArray elements = object.value(QLatin1String("data")).toArray();
    for (const QJsonValue &element : document.array())
        elements.append(element);
    for (const QJsonValue &element : elements) {
        const VmRecord record = vmRecordFrom(element);
        bool whole = false;
        const int id = record.id.toInt(&whole);
        FUZZ_CHECK(whole && QString::number(id) == record.id);
        FUZZ_CHECK(record.name == element.toObject().value(QLatin1String("vm_name")).toString());
    }
    return 0;
}
