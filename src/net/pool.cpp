/*
 * Hands waiting replies to connections, grouped by origin key, with at most six connections to a
 * key. A reply enters through enqueue(); dispatch() runs then, when a connection is released, and
 * on a later turn after one is removed. It lets serve() work through the ordinary queue and turns
 * to the background queue once the first is empty. The pool also keeps the last usable TLS session
 * of a key for later connections.
 */
#include "net/pool.h"

#include "net/connection.h"
#include "net/reply.h"
#include "net/transport.h"

#include <algorithm>

namespace {

constexpr int connectionsPerOrigin = 6;

} // namespace

HttpConnectionPool::~HttpConnectionPool()
{
    // The pointers are copied and the map emptied before the drops, so a drop() that calls back
    // into remove() finds no entry and alters nothing being walked.
    std::vector<HttpConnection *> all;
    for (auto &entry : origins)
        all.insert(all.end(), entry.second.connections.begin(), entry.second.connections.end());
    origins.clear();
    for (HttpConnection *connection : all)
        connection->drop();
}

const HttpConnectionPool::TlsSession *HttpConnectionPool::tlsSession(const QString &key,
                                                                     const QSslConfiguration &configuration,
                                                                     const QList<QSslError> &expected) const
{
    if (!sharesTlsSessions)
        return nullptr;
    const auto found = tlsSessions.find(key);
    if (found == tlsSessions.end() || found->second.configuration != configuration ||
        found->second.expected != expected)
        return nullptr;
    // The pointer leads into the map: a later keepTlsSession() for the same key overwrites what it
    // points to.
    return &found->second;
}

void HttpConnectionPool::keepTlsSession(const QString &key, TlsSession session)
{
    // A session without a ticket or a chain is ignored, and the key's earlier one stays.
    if (sharesTlsSessions && !session.ticket.isEmpty() && !session.chain.isEmpty())
        tlsSessions[key] = std::move(session);
}

int HttpConnectionPool::size() const
{
    int count = 0;
    for (const auto &entry : origins)
        count += int(entry.second.connections.size());
    return count;
}

void HttpConnectionPool::enqueue(BoundedReply *reply, bool fresh)
{
    const QString key = reply->connectionKey();
    Origin &origin = origins[key];
    (reply->isBackground() ? origin.background : origin.queue).push_back({reply, fresh});
    // dispatch() may erase the key's entry, so origin must not be used after this call.
    dispatch(key);
}

void HttpConnectionPool::forget(BoundedReply *reply)
{
    for (auto &entry : origins) {
        for (std::deque<Waiting> *queue : {&entry.second.queue, &entry.second.background}) {
            for (Waiting &waiting : *queue) {
                // Blanked, not erased, so references into the deque stay valid; serve() discards
                // the entry once it reaches the front.
                if (waiting.reply == reply)
                    waiting.reply = nullptr;
            }
        }
    }
}

void HttpConnectionPool::released(HttpConnection *connection)
{
    dispatch(connection->origin());
}

void HttpConnectionPool::remove(HttpConnection *connection)
{
    const auto found = origins.find(connection->origin());
    if (found == origins.end())
        return;
    auto &connections = found->second.connections;
    connections.erase(std::remove(connections.begin(), connections.end(), connection), connections.end());
    // A place is free: the next waiting reply may take it, once the caller
    // is done.
    const QString key = connection->origin();
    // The key is captured by value, as the connection may be gone when the call runs.
    QMetaObject::invokeMethod(
        this, [this, key] { dispatch(key); }, Qt::QueuedConnection);
}

void HttpConnectionPool::dispatch(const QString &key)
{
    const auto found = origins.find(key);
    if (found == origins.end())
        return;
    Origin &origin = found->second;
    // What the user asked for first; the window's own queries only once
    // nothing of the user's waits.
    if (serve(origin, origin.queue, false, key))
        serve(origin, origin.background, true, key);
    if (origin.connections.empty() && origin.queue.empty() && origin.background.empty())
        origins.erase(found);
}

bool HttpConnectionPool::serve(Origin &origin, std::deque<Waiting> &queue, bool background, const QString &key)
{
    // Strictly first come, first served: a front reply that cannot start holds back those behind
    // it and stays queued for the next dispatch().
    while (!queue.empty()) {
        Waiting &next = queue.front();
        if (!next.reply || next.reply->isFinished()) {
            queue.pop_front();
            continue;
        }
        // The window's own queries leave connections free for the user's.
        if (background && std::count_if(origin.connections.begin(), origin.connections.end(), [](HttpConnection *c) {
                              return c->carriesBackground();
                          }) >= backgroundConnections)
            return false;
        HttpConnection *chosen = nullptr;
        if (!next.fresh) {
            for (HttpConnection *connection : origin.connections) {
                if (connection->isIdle()) {
                    chosen = connection;
                    break;
                }
            }
        }
        if (!chosen && int(origin.connections.size()) >= connectionsPerOrigin) {
            // Full: an idle connection makes way for a fresh one.
            for (HttpConnection *connection : origin.connections) {
                if (!connection->isBusy()) {
                    // The loop must stop here: if the drop reaches remove(), the vector being
                    // walked has changed. Six connections then become five, and the test below
                    // admits a new one.
                    connection->drop();
                    break;
                }
            }
        }
        if (!chosen && int(origin.connections.size()) < connectionsPerOrigin) {
            chosen = new HttpConnection(this, next.reply->url(), next.reply->proxy, key);
            origin.connections.push_back(chosen);
        }
        if (!chosen)
            return false;
        // Copied out because pop_front() destroys next, and popped before carry(), so a nested
        // dispatch() cannot start the same reply twice.
        BoundedReply *reply = next.reply;
        queue.pop_front();
        chosen->carry(reply);
    }
    return true;
}
