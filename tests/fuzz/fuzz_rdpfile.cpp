// The stored RDP file: any body the server sends is stored whole, byte for
// byte, readable by the user alone, and replaces the file before it.

#include "fuzzcheck.h"

#include "launch/rdpfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    const QString path = rdpFilePathIn(folder.path());
    FUZZ_CHECK(path == folder.path() + QLatin1String("/template.rdp"));

    const QByteArray body = fuzz::bytes(data, size);
    const RdpFileSave save = saveRdpFile(path, body);
    FUZZ_CHECK(save.outcome == RdpFileSave::Saved);

    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    FUZZ_CHECK(file.readAll() == body);
#ifdef Q_OS_UNIX
    // (File modes are a Unix matter; on Windows the per-user data folder
    // protects the file.)
    FUZZ_CHECK(file.permissions() ==
               (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));
#endif
    FUZZ_CHECK(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System) ==
               QStringList{QStringLiteral("template.rdp")});
    return 0;
}
