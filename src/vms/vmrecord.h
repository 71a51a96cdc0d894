#ifndef VDI_VMRECORD_H
#define VDI_VMRECORD_H

#include <QJsonValue>
#include <QString>

// One element of the machine list's "data" array, as the cards use it.
struct VmRecord {
    QString id;   // decimal text of "vmid"; "0" when it is missing or not a whole number
    QString name; // "vm_name"; empty when missing or not a string
};

// An element that is not an object reads as an empty object.
VmRecord vmRecordFrom(const QJsonValue &element);

#endif // VDI_VMRECORD_H
