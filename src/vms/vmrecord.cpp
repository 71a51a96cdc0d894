/*
 * Turns one element of a machine list into a record, with defaults in place of errors.
 */
#include "vms/vmrecord.h"

#include <QJsonObject>

VmRecord vmRecordFrom(const QJsonValue &element)
{
    const QJsonObject object = element.toObject();
    VmRecord record;
    record.id = QString::number(object.value(QLatin1String("vmid")).toInt(0));
    record.name = object.value(QLatin1String("vm_name")).toString();
    return record;
}
