/*
 * Keeps waiting queries in a deque that drains itself: add() and each finished reply call
 * sendQueries(), which fills the free places. begin() only changes the list number; older queries
 * are discarded when they reach the front.
 */
#include "session/queryqueue.h"

#include <QNetworkReply>

#include <utility>

QueryQueue::QueryQueue(QObject *parent) : QObject(parent) {}

void QueryQueue::begin(StillCurrent current)
{
    ++currentList;
    stillCurrent = std::move(current);
}

void QueryQueue::add(Order order, SendQuery send)
{
    Query query{currentList, std::move(send)};
    if (order == Order::Next)
        queries.push_front(std::move(query));
    else
        queries.push_back(std::move(query));
    sendQueries();
}

void QueryQueue::clear()
{
    // Queries already sent stay counted until their replies finish.
    queries.clear();
}

void QueryQueue::sendQueries()
{
    while (queriesUnderWay < limit && !queries.empty()) {
        if (stillCurrent && !stillCurrent()) {
            queries.clear();
            return;
        }
        const Query query = std::move(queries.front());
        queries.pop_front();
        if (query.list != currentList)
            continue;
        QNetworkReply *reply = query.send();
        // Nothing was sent, so no finished signal would ever give a counted place back.
        if (!reply)
            continue;
        ++queriesUnderWay;
        // Connected after the query's own slot, which may queue a follow-up
        // that this sends next.
        connect(reply, &QNetworkReply::finished, this, [this] {
            --queriesUnderWay;
            sendQueries();
        });
    }
}
