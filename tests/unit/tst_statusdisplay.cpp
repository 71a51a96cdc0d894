/*
 * Checks two conversions of server data for display: a status text into a translation-like key
 * with a colour, and a JSON element into a record with id and name. Both are plain calls that map
 * each tested input to some result, falling back to the unknown status, the id "0" or an empty
 * name. The tables hold the input next to the expected output, and no state passes between rows.
 */
#include "vms/statusdisplay.h"
#include "vms/vmrecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestStatusDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void display_data();
    void display();
    void record_data();
    void record();
};

void TestStatusDisplay::display_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("colour");

    QTest::newRow("running") << "running"
                             << "status_running"
                             << "#10b981";
    QTest::newRow("stopped") << "stopped"
                             << "status_stopped"
                             << "#ef4444";
    QTest::newRow("paused") << "paused"
                            << "status_paused"
                            << "#f59e0b";
    // The match is exact: a different case or a stray blank gives the unknown entry, not the
    // nearest known status.
    QTest::newRow("capital R is unknown") << "Running"
                                          << "status_unknown"
                                          << "#dc3545";
    QTest::newRow("capitals are unknown") << "STOPPED"
                                          << "status_unknown"
                                          << "#dc3545";
    QTest::newRow("trailing blank is unknown") << "paused "
                                               << "status_unknown"
                                               << "#dc3545";
    QTest::newRow("empty") << ""
                           << "status_unknown"
                           << "#dc3545";
    QTest::newRow("other text") << "suspended"
                                << "status_unknown"
                                << "#dc3545";
}

void TestStatusDisplay::display()
{
    QFETCH(QString, status);
    QFETCH(QString, key);
    QFETCH(QString, colour);

    const StatusDisplay display = statusDisplayFor(status);
    QCOMPARE(display.key, key);
    QCOMPARE(display.colour, colour);
}

void TestStatusDisplay::record_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");

    // The id is a number in the JSON but text in the record; fields that aren't needed, such as
    // os, do no harm.
    QTest::newRow("whole record") << QByteArray(R"({"vmid": 17, "vm_name": "Office", "os": "x"})") << "17"
                                  << "Office";
    QTest::newRow("no vmid") << QByteArray(R"({"vm_name": "Lab"})") << "0"
                             << "Lab";
    // A number inside a string is not converted, so the id falls back to "0" while the name is
    // still read.
    QTest::newRow("numeric string vmid") << QByteArray(R"({"vmid": "17", "vm_name": "A"})") << "0"
                                         << "A";
    // A fraction is not rounded or cut to 1; it counts as no usable id.
    QTest::newRow("fractional vmid") << QByteArray(R"({"vmid": 1.5})") << "0"
                                     << "";
    // Negative whole numbers pass unchanged, so a missing id and a negative one stay distinct.
    QTest::newRow("negative vmid") << QByteArray(R"({"vmid": -3})") << "-3"
                                   << "";
    QTest::newRow("name not a string") << QByteArray(R"({"vmid": 4, "vm_name": 12})") << "4"
                                       << "";
    // The brackets are only packaging: record() takes the first item out, so the conversion gets
    // the bare number 5.
    QTest::newRow("element not an object") << QByteArray("[5]") << "0"
                                           << "";
}

void TestStatusDisplay::record()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, id);
    QFETCH(QString, name);

    // Wrap the element so that non-object elements can be given as JSON too.
    const QJsonDocument document = QJsonDocument::fromJson("{\"e\": " + element + "}");
    // A typing error in a row's JSON would give a null document and then an undefined value, which
    // could pass as a fallback case. This stops the row instead.
    QVERIFY(document.isObject());
    QJsonValue value = document.object().value(QLatin1String("e"));
    if (value.isArray())
        value = value.toArray().first();

    const VmRecord record = vmRecordFrom(value);
    QCOMPARE(record.id, id);
    QCOMPARE(record.name, name);
}

QTEST_APPLESS_MAIN(TestStatusDisplay)
#include "tst_statusdisplay.moc"
