/*
 * Checks a queue that lets a limited number of network queries run at once and holds the rest
 * until a reply finishes. Sent hands the queue closures that note their name and create a
 * FakeReply when called, so the order of names is the order of sending and a reply's index is its
 * place in that order. The tests finish replies by index and look at what the queue sent next and
 * at its counts.
 */
#include "session/queryqueue.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A reply that finishes when the test says so.
class FakeReply : public QNetworkReply
{
public:
    using QNetworkReply::QNetworkReply;
    // The flag is set before the signal goes out, so a slot that asks isFinished() already gets
    // true.
    void finish()
    {
        setFinished(true);
        Q_EMIT finished();
    }
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// The queries a test queues, each recorded by name once it is sent.
struct Sent {
    QStringList names;
    // Owns the replies; the queue gets bare pointers. The tests declare Sent after the queue, so
    // the replies are destroyed while the queue still exists.
    std::vector<std::unique_ptr<FakeReply>> replies;

    QueryQueue::SendQuery query(const QString &name)
    {
        // Captures this, so the Sent object must still be alive at the same address when the queue
        // calls the closure.
        return [this, name]() -> QNetworkReply * {
            names.append(name);
            replies.push_back(std::make_unique<FakeReply>());
            return replies.back().get();
        };
    }
    void finish(qsizetype index) { replies.at(std::size_t(index))->finish(); }
};

} // namespace

class TestQueryQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void atMostTheLimitUnderWay();
    void followUpGoesFirst();
    void replacedListSendsNothing();
    void endedSessionSendsNothing();
    void querySendingNothingFreesItsPlace();
};

void TestQueryQueue::atMostTheLimitUnderWay()
{
    QueryQueue queue;
    Sent sent;
    queue.begin(nullptr);
    for (int i = 0; i < QueryQueue::limit + 5; ++i)
        queue.add(QueryQueue::Order::Last, sent.query(QString::number(i)));
    QCOMPARE(sent.names.size(), QueryQueue::limit);
    QCOMPARE(queue.underWay(), QueryQueue::limit);
    QCOMPARE(queue.waiting(), 5);

    // Each answer lets the next waiting query out, in order.
    sent.finish(0);
    sent.finish(1);
    QCOMPARE(sent.names.size(), QueryQueue::limit + 2);
    // Names count from 0, so after limit + 2 sends the last one is limit + 1.
    QCOMPARE(sent.names.last(), QString::number(QueryQueue::limit + 1));
    QCOMPARE(queue.underWay(), QueryQueue::limit);
}

void TestQueryQueue::followUpGoesFirst()
{
    QueryQueue queue;
    Sent sent;
    queue.begin(nullptr);
    for (int i = 0; i < QueryQueue::limit + 2; ++i)
        queue.add(QueryQueue::Order::Last, sent.query(QStringLiteral("status")));
    // Two "status" queries are waiting at this point, and Next must pass both.
    queue.add(QueryQueue::Order::Next, sent.query(QStringLiteral("restore point")));
    sent.finish(0);
    QCOMPARE(sent.names.last(), QStringLiteral("restore point"));
}

void TestQueryQueue::replacedListSendsNothing()
{
    QueryQueue queue;
    Sent sent;
    queue.begin(nullptr);
    for (int i = 0; i < QueryQueue::limit + 3; ++i)
        queue.add(QueryQueue::Order::Last, sent.query(QStringLiteral("old")));
    queue.begin(nullptr);
    queue.add(QueryQueue::Order::Last, sent.query(QStringLiteral("new")));
    // The old replies still hold every place after the second begin(), so the new query has to
    // wait for one of them.
    QCOMPARE(sent.names.count(QStringLiteral("new")), 0);
    sent.finish(0);
    QCOMPARE(sent.names.count(QStringLiteral("old")), QueryQueue::limit);
    QCOMPARE(sent.names.last(), QStringLiteral("new"));
    QCOMPARE(queue.waiting(), 0);

    // Retired cards: what waits is dropped.
    for (int i = 0; i < 3; ++i)
        queue.add(QueryQueue::Order::Last, sent.query(QStringLiteral("dropped")));
    queue.clear();
    // Reply 0 is already finished. Indexes 1 to limit - 1 are the remaining old replies, and index
    // limit is "new".
    for (int i = 1; i <= QueryQueue::limit; ++i)
        sent.finish(i);
    QCOMPARE(sent.names.count(QStringLiteral("dropped")), 0);
    QCOMPARE(queue.underWay(), 0);
}

void TestQueryQueue::endedSessionSendsNothing()
{
    QueryQueue queue;
    Sent sent;
    bool current = true;
    queue.begin([&current] { return current; });
    for (int i = 0; i < QueryQueue::limit + 3; ++i)
        queue.add(QueryQueue::Order::Last, sent.query(QStringLiteral("q")));
    // The queue's predicate reads this variable by reference, so the session ends for it here,
    // with three queries waiting.
    current = false;
    sent.finish(0);
    queue.add(QueryQueue::Order::Next, sent.query(QStringLiteral("late")));
    QCOMPARE(sent.names.size(), QueryQueue::limit);
    QCOMPARE(queue.waiting(), 0);
}

void TestQueryQueue::querySendingNothingFreesItsPlace()
{
    // A query that finds nothing to send (the token gone) takes no place.
    QueryQueue queue;
    Sent sent;
    queue.begin(nullptr);
    // Without a reply no finished signal will ever come, so a place counted for this query would
    // stay taken.
    queue.add(QueryQueue::Order::Last, [] { return static_cast<QNetworkReply *>(nullptr); });
    QCOMPARE(queue.underWay(), 0);
    for (int i = 0; i < QueryQueue::limit; ++i)
        queue.add(QueryQueue::Order::Last, sent.query(QStringLiteral("q")));
    QCOMPARE(sent.names.size(), QueryQueue::limit);
}

QTEST_GUILESS_MAIN(TestQueryQueue)
#include "tst_queryqueue.moc"
