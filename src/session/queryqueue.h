#ifndef VDI_QUERYQUEUE_H
#define VDI_QUERYQUEUE_H

#include <QObject>

#include <deque>
#include <functional>

class QNetworkReply;

// Paces the queries of one list (the cards' status and restore-point
// queries): at most limit of them under way at once, enough to keep every
// connection to the server busy, few enough that the answers arriving
// between two frames are applied within a frame. The rest wait in order; a
// follow-up query (a card's restore point after its status) goes before the
// first query still waiting. A query waiting for a list that was replaced,
// or whose session ended, is never sent.
class QueryQueue : public QObject
{
public:
    // Sends one query and returns its reply (null when it sent none).
    using SendQuery = std::function<QNetworkReply *()>;
    // Whether the list still belongs to the current session.
    using StillCurrent = std::function<bool()>;
    enum class Order { Next, Last };

    // Queries under way at once: two for each of the six connections the
    // network layer opens to one server, so each finds its next request
    // waiting. More would only queue on the connections: a card's
    // restore-point query, sent as its status answer comes, would wait
    // behind every query queued there, and the cards in view would be
    // complete later.
    static constexpr int limit = 12;

    explicit QueryQueue(QObject *parent = nullptr);

    // A new list begins: the queries still waiting for the one before are
    // dropped unsent.
    void begin(StillCurrent stillCurrent);
    // Sends the query now, or as soon as fewer are under way.
    void add(Order order, SendQuery send);
    // Drops every query still waiting.
    void clear();

    int underWay() const { return queriesUnderWay; }
    qsizetype waiting() const { return qsizetype(queries.size()); }

private:
    void sendQueries();

    struct Query {
        quint64 list;
        SendQuery send;
    };
    std::deque<Query> queries;
    StillCurrent stillCurrent;
    quint64 currentList = 0;
    int queriesUnderWay = 0;
};

#endif // VDI_QUERYQUEUE_H
