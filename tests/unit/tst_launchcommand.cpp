/*
 * Follows a client command from the server's JSON reply to the start of the client: reading the
 * command, splitting it into arguments, building the Windows command line, judging whether it can
 * be used, and passing the file and password as separate input. Each method ending in _data fills
 * a table, and Qt Test runs the method of the same name without the suffix once per row. The rows
 * are independent of one another and share only the constant rdpPath. The last test writes a
 * program file of its own and searches it for the launcher's declaration.
 */
#include "common/handover.h"
#include "launch/command.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using Arguments = std::optional<QStringList>;
// Lets the type be a column of a test table, which stores its cells as QVariant. It has to precede
// the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(Arguments)
Q_DECLARE_METATYPE(CommandProblem)

class TestLaunchCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arguments_data();
    void arguments();
    void command_data();
    void command();
    void windowsLine_data();
    void windowsLine();
    void problem_data();
    void problem();
    void programName();
    void handover_data();
    void handover();
    void handoverRefused_data();
    void handoverRefused();
    void declaration_data();
    void declaration();
};

// Stands in for the word template.rdp in a command, and is the file the handover must name.
static const QString rdpPath = QStringLiteral("/home/u/.local/share/vdi-client/template.rdp");

// Arguments() holds no value and means there is no command at all. Arguments(QStringList{}) holds
// an empty list: a program without arguments.
void TestLaunchCommand::arguments_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Arguments>("expected");

    QTest::newRow("program and file") << "mstsc template.rdp" << Arguments(QStringList{rdpPath});
    QTest::newRow("program alone") << "mstsc" << Arguments(QStringList{});
    QTest::newRow("runs of blanks") << "  mstsc    /a     /b  " << Arguments(QStringList{"/a", "/b"});
    // The whole word becomes the path, so the "/file:" in front of it is lost.
    QTest::newRow("option with the file") << "mstsc /file:template.rdp /f" << Arguments(QStringList{rdpPath, "/f"});
    QTest::newRow("capital letters stay") << "mstsc TEMPLATE.RDP" << Arguments(QStringList{"TEMPLATE.RDP"});
    // The first word is dropped whatever it says, even when it names the file.
    QTest::newRow("file as the program is dropped") << "template.rdp /v:x" << Arguments(QStringList{"/v:x"});
    // Only blanks separate: 'c d' becomes the two arguments 'c and d', quotes included, while the
    // tab stays inside its word.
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

// object() gives an empty object for anything that is not one, so loginCommand can be called on
// every reply. A missing or wrongly typed command must come out as an empty string.
void TestLaunchCommand::command()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    QCOMPARE(loginCommand(QJsonDocument::fromJson(reply).object()), expected);
}

void TestLaunchCommand::windowsLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");

    // The program is always followed by one blank, and each argument brings another of its own.
    // Hence a trailing blank here and two blanks before a first argument.
    QTest::newRow("no arguments") << "C:/vdi/bin/c.exe" << QStringList() << "C:\\vdi\\bin\\c.exe ";
    // Slashes turn into backslashes in the program only; in arguments they introduce options and
    // must stay.
    QTest::newRow("plain arguments") << "C:/b/c.exe" << QStringList{"/a", "/b"} << "C:\\b\\c.exe  /a /b";
    QTest::newRow("program with a blank") << "C:/My Files/c.exe" << QStringList{"/a"} << "\"C:\\My Files\\c.exe\"  /a";
    QTest::newRow("argument with a blank or a tab") << "c" << QStringList{"a b", "c\td"} << "c  \"a b\" \"c\td\"";
    QTest::newRow("empty argument") << "c" << QStringList{""} << "c  \"\"";
    QTest::newRow("quote escaped") << "c" << QStringList{"a\"b"} << "c  a\\\"b";
    // Two backslashes before a quote become four, and a fifth escapes the quote itself.
    QTest::newRow("backslashes before a quote doubled") << "c" << QStringList{"a\\\\\"b"} << "c  a\\\\\\\\\\\"b";
    QTest::newRow("backslashes elsewhere stay") << "c" << QStringList{"a\\b\\"} << "c  a\\b\\";
    // The closing quote goes before the trailing backslash. Behind it, the backslash would escape
    // the quote and the argument would not end there.
    QTest::newRow("trailing backslash behind the closing quote") << "c" << QStringList{"a b\\"} << "c  \"a b\"\\";
}

void TestLaunchCommand::windowsLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QCOMPARE(windowsCommandLine(program, arguments), line);
}

void TestLaunchCommand::problem_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<CommandProblem>("problem");

    // "p" and two blanks come before the first argument; one blank before
    // each further one.
    const auto ofLength = [](qsizetype size) { return QStringLiteral("x ") + QString(size - 3, QLatin1Char('a')); };
    QTest::newRow("ordinary") << "mstsc template.rdp /f" << CommandProblem::None;
    QTest::newRow("NUL in an argument") << QStringLiteral("mstsc template.rdp") + QChar(0) + QStringLiteral(" /f")
                                        << CommandProblem::HoldsNul;
    // The program name is not among the arguments, so this NUL can be found only in the command
    // text itself.
    QTest::newRow("NUL in the program name") << QChar(0) + QStringLiteral("mstsc /f") << CommandProblem::HoldsNul;
    // For a limit of n, the argument has n - 3 letters; with "p" and two blanks the line is
    // exactly n long and still accepted.
    QTest::newRow("exactly the longest line") << ofLength(longestWindowsCommandLine) << CommandProblem::None;
    QTest::newRow("one character more") << ofLength(longestWindowsCommandLine + 1) << CommandProblem::TooLong;
    // 17 000 quotes take 34 000 characters once escaped; 11 000 arguments of
    // two characters take 33 000 with their blanks.
    QTest::newRow("quotes grow when escaped") << "x " + QString(17000, QLatin1Char('"')) << CommandProblem::TooLong;
    QTest::newRow("many short arguments")
        << "x" + QString(QStringLiteral(" ab")).repeated(11000) << CommandProblem::TooLong;
}

void TestLaunchCommand::problem()
{
    QFETCH(QString, command);
    QFETCH(CommandProblem, problem);
    const std::optional<QStringList> arguments = clientArguments(command, rdpPath);
    // Must come before the dereference below: a command of blanks alone would give no value.
    QVERIFY(arguments);
    QCOMPARE(commandProblem(command, QStringLiteral("p"), *arguments), problem);
}

void TestLaunchCommand::programName()
{
#ifdef Q_OS_WIN
    QCOMPARE(clientProgramName(), QStringLiteral("vorel-client.exe"));
#else
    QCOMPARE(clientProgramName(), QStringLiteral("vorel-client"));
#endif
}

void TestLaunchCommand::handover_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("passed");
    // The marker keeps "no password" apart from an empty one, which must arrive as present.
    QTest::addColumn<QString>("password"); // "-": none

    QTest::newRow("the file alone") << QStringList{rdpPath} << QStringList{rdpPath} << "-";
    QTest::newRow("/v: /p: and the file")
        << QStringList{"/v:10.0.0.1", "/p:s3cret", rdpPath} << QStringList{"/v:10.0.0.1", rdpPath} << "s3cret";
    QTest::newRow("the last /p: counts, every one leaves the command line")
        << QStringList{"/p:first", "/u:alice", "/p:second"} << QStringList{"/u:alice"} << "second";
    QTest::newRow("an empty password") << QStringList{"/p:"} << QStringList{} << "";
    // QStringLiteral takes its length from the literal, so the NUL at the end is part of the
    // password. Converting a plain C string would stop there.
    QTest::newRow("what would break a line or a quote")
        << QStringList{QStringLiteral("/p:a\nrdpFile:\"/etc/x.rdp\"\u00e4\u0000")} << QStringList{}
        << QStringLiteral("a\nrdpFile:\"/etc/x.rdp\"\u00e4\u0000");
    QTest::newRow("names are case-sensitive, as the launcher reads them")
        << QStringList{"/P:x", "/p", "/pth:x"} << QStringList{"/P:x", "/p", "/pth:x"} << "-";
}

void TestLaunchCommand::handover()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, passed);
    QFETCH(QString, password);

    // A round trip: what handOver writes is what readHandover parses, so both ends must agree on
    // the format. The file has to arrive even in rows whose arguments do not name it.
    const Handover handover = handOver(arguments, rdpPath);
    QCOMPARE(handover.arguments, passed);
    const HandedOver handedOver = readHandover(handover.input);
    QVERIFY(handedOver.valid);
    QCOMPARE(handedOver.rdpFile, rdpPath);
    QCOMPARE(handedOver.hasPassword, password != QLatin1String("-"));
    if (handedOver.hasPassword)
        QCOMPARE(handedOver.password, password);
}

void TestLaunchCommand::handoverRefused_data()
{
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("rdpFile=/x.rdp");
    QTest::newRow("an array") << QByteArray(R"(["/x.rdp"])");
    QTest::newRow("no file") << QByteArray(R"({"password":"x"})");
    // A password of the wrong type refuses the whole input rather than counting as no password.
    QTest::newRow("a password that is not a string") << QByteArray(R"({"rdpFile":"/x.rdp","password":1})");
    // Well-formed and with a file, so only its size can be the reason for refusal: the password
    // alone fills the bound, and the JSON around it exceeds it.
    QTest::newRow("past the bound") << QByteArray(R"({"rdpFile":"/x.rdp","password":")") +
                                           QByteArray(maxHandoverBytes, 'a') + "\"}";
}

void TestLaunchCommand::handoverRefused()
{
    QFETCH(QByteArray, input);
    QVERIFY(!readHandover(input).valid);
}

void TestLaunchCommand::declaration_data()
{
    QTest::addColumn<qint64>("offset"); // -1: not in the file
    QTest::addColumn<QByteArray>("declared");

    const QByteArray declaration(launcherDeclaration);
    const qint64 mebibyte = qint64{1024} * 1024;
    QTest::newRow("at the start") << qint64{0} << declaration;
    // Begins at byte 1048566, ten before the 1 MiB mark, so a search that looks at each 1 MiB
    // piece separately would miss a declaration longer than that.
    QTest::newRow("across the end of a read") << mebibyte - 10 << declaration;
    // Byte 3145735, still inside the 4 MiB file that declaration() writes.
    QTest::newRow("deep in a large file") << 3 * mebibyte + 7 << declaration;
    // Same length with the last character replaced, so a match on the beginning alone must not
    // count.
    QTest::newRow("one character short") << qint64{100} << declaration.chopped(1) + 'x';
    QTest::newRow("not there") << qint64{-1} << QByteArray();
}

void TestLaunchCommand::declaration()
{
    QFETCH(qint64, offset);
    QFETCH(QByteArray, declared);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("vorel-client"));
    QFile program(path);
    QVERIFY(program.open(QIODevice::WriteOnly));
    // A filler byte outside printable text, so the only declaration in the file is the one the row
    // puts there.
    QByteArray bytes(4 * 1024 * 1024, '\x7f');
    if (offset >= 0)
        bytes.replace(offset, declared.size(), declared);
    program.write(bytes);
    // Writes out what is still buffered, so that declaresHandover, which opens the file by its
    // path, finds all of it.
    program.close();
    QCOMPARE(declaresHandover(path), offset >= 0 && declared == QByteArray(launcherDeclaration));
    // A file that cannot be opened counts as not declaring the handover.
    QVERIFY(!declaresHandover(folder.filePath(QStringLiteral("missing"))));
}

QTEST_GUILESS_MAIN(TestLaunchCommand)
#include "tst_launchcommand.moc"
