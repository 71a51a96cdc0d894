#include "settings/keyring.h"
#include "settings/secretstore.h"
#include "testenv.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

// A keyring that takes every call and never answers (a hung keyring daemon,
// or one waiting for an unlock prompt nobody sees): the password key must
// not wait on it for longer than the bound, and the remembered password
// still works through the key file. Runs in a private session bus, on which
// this test owns the Secret Service name itself.
class TestKeyringSilent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void boundedWaitThenKeyFile();
};

namespace {

// Swallows every call to the Secret Service without a reply.
class SilentService : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

} // namespace

void TestKeyringSilent::initTestCase()
{
    TestEnv::enableTestLocations();
    TestEnv::resetStore();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "no session bus (run through dbus-run-session)");
    static SilentService service;
    QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &service, QDBusConnection::SubPath));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
}

void TestKeyringSilent::boundedWaitThenKeyFile()
{
    QElapsedTimer clock;
    clock.start();
    QByteArray key;
    QCOMPARE(Keyring::readKey(key), Keyring::Status::Unavailable);
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= Keyring::timeoutMs - 500 && waited < Keyring::timeoutMs + 2000,
             qPrintable(QStringLiteral("waited %1 ms").arg(waited)));

    // The keyring is not waited on again in this run: protecting goes to
    // the key file at once.
    clock.restart();
    const auto stored = SecretStore::protect("demo-password");
    QVERIFY(stored);
    QCOMPARE(SecretStore::unprotect(*stored), std::optional<std::string>("demo-password"));
    // Well below one more wait, however slow the build (a sanitizer's) or the machine.
    QVERIFY2(clock.elapsed() < Keyring::timeoutMs / 2, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
    QVERIFY(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          QStringLiteral("/VDIClient/login.key")));
}

QTEST_GUILESS_MAIN(TestKeyringSilent)
#include "tst_keyringsilent.moc"
