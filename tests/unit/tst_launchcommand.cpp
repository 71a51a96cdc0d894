#include "launch/command.h"

#include <QJsonDocument>
#include <QTest>

using Arguments = std::optional<QStringList>;
Q_DECLARE_METATYPE(Arguments)

class TestLaunchCommand : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
    void command_data();
    void command();
    void programName();
};

static const QString rdpPath = QStringLiteral("/home/u/.local/share/vdi-client/template.rdp");

void TestLaunchCommand::arguments_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Arguments>("expected");

    QTest::newRow("program and file") << "mstsc template.rdp" << Arguments(QStringList{rdpPath});
    QTest::newRow("program alone") << "mstsc" << Arguments(QStringList{});
    QTest::newRow("runs of blanks") << "  mstsc    /a     /b  " << Arguments(QStringList{"/a", "/b"});
    QTest::newRow("option with the file") << "mstsc /file:template.rdp /f" << Arguments(QStringList{rdpPath, "/f"});
    QTest::newRow("capital letters stay") << "mstsc TEMPLATE.RDP" << Arguments(QStringList{"TEMPLATE.RDP"});
    QTest::newRow("file as the program is dropped") << "template.rdp /v:x" << Arguments(QStringList{"/v:x"});
    QTest::newRow("tabs and quotes do not separate")
        << "mstsc \"a\tb\" 'c d'" << Arguments(QStringList{"\"a\tb\"", "'c", "d'"});
    QTest::newRow("only blanks") << "     " << Arguments();
    QTest::newRow("empty") << "" << Arguments();
}

void TestLaunchCommand::arguments()
{
    QFETCH(QString, command);
    QFETCH(Arguments, expected);
    QCOMPARE(clientArguments(command, rdpPath), expected);
}

void TestLaunchCommand::command_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");

    QTest::newRow("string") << QByteArray(R"({"code":0,"data":{"command":"mstsc template.rdp"}})")
                            << "mstsc template.rdp";
    QTest::newRow("missing data") << QByteArray(R"({"code":0})") << "";
    QTest::newRow("data not an object") << QByteArray(R"({"code":0,"data":"mstsc template.rdp"})") << "";
    QTest::newRow("missing command") << QByteArray(R"({"code":0,"data":{}})") << "";
    QTest::newRow("numeric command") << QByteArray(R"({"code":0,"data":{"command":42}})") << "";
    QTest::newRow("null command") << QByteArray(R"({"code":0,"data":{"command":null}})") << "";
}

void TestLaunchCommand::command()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    QCOMPARE(loginCommand(QJsonDocument::fromJson(reply).object()), expected);
}

void TestLaunchCommand::programName()
{
#ifdef Q_OS_WIN
    QCOMPARE(clientProgramName(), QStringLiteral("vorel-client.exe"));
#else
    QCOMPARE(clientProgramName(), QStringLiteral("vorel-client"));
#endif
}

QTEST_GUILESS_MAIN(TestLaunchCommand)
#include "tst_launchcommand.moc"
