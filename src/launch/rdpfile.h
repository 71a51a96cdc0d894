#ifndef VDI_RDPFILE_H
#define VDI_RDPFILE_H

#include <QByteArray>
#include <QString>

// The stored RDP file: one file, "template.rdp", in the per-user
// application data directory, shared by every machine.
QString rdpFileDirectory();
QString rdpFilePathIn(const QString &directory);

// The outcome of storing the RDP file, one value per check.
struct RdpFileSave {
    enum Outcome {
        Saved,
        OpenFailed,       // the file could not be opened for writing
        PermissionFailed, // it could not be made readable by the user alone
        ShortWrite,       // fewer bytes written than the data holds
        FlushFailed,
        CommitFailed, // the new file could not replace the old one
        Missing,      // no file at the path afterwards
        SizeMismatch, // the size on disk differs from the data's
    };
    Outcome outcome = OpenFailed;
    qint64 written = -1;    // bytes written (ShortWrite)
    qint64 sizeOnDisk = -1; // size found on disk (SizeMismatch)
};

// Writes data to path atomically: the whole new content or, on any failure,
// the old file untouched. The file is readable and writable by the user alone
// (the RDP file can carry credentials).
RdpFileSave saveRdpFile(const QString &path, const QByteArray &data);

#endif // VDI_RDPFILE_H
