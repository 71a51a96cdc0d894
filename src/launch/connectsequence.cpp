/*
 * Gives every Connect click a rising number, stores it on the replies that click leads to, and
 * judges a reply by comparing its number with the newest.
 */
#include "launch/connectsequence.h"

#include "app/helperof.h"

#include <QNetworkReply>
#include <QVariant>

namespace {
const char *const chainProperty = "connectSequence";
}

ConnectSequence::ConnectSequence(QObject *parent) : QObject(parent) {}

ConnectSequence *ConnectSequence::of(QObject *window)
{
    return helperOf<ConnectSequence>(window);
}

quint64 ConnectSequence::begin()
{
    return ++latest;
}

void ConnectSequence::tag(QNetworkReply *reply, quint64 chain)
{
    reply->setProperty(chainProperty, QVariant::fromValue(chain));
}

quint64 ConnectSequence::chainOf(const QNetworkReply *reply)
{
    return reply->property(chainProperty).toULongLong();
}

// Before the first begin() an untagged reply compares 0 with 0, which the second test still
// reports as superseded.
bool ConnectSequence::superseded(const QNetworkReply *reply) const
{
    // Chains count from 1, so a reply without a chain never counts as newest.
    return chainOf(reply) != latest || latest == 0;
}
