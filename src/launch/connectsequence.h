#ifndef VDI_CONNECTSEQUENCE_H
#define VDI_CONNECTSEQUENCE_H

#include <QObject>

class QNetworkReply;

// Numbers the Connect clicks of one window so that the newest one wins.
// All machines share one "template.rdp": a request chain overtaken by a
// later Connect must neither write that file nor start a client. The number
// of a chain travels on its replies as the property "connectSequence".
// One object lives as a child of the window, named "connectSequence" (see
// app/helperof.h).
class ConnectSequence : public QObject
{
    Q_OBJECT

public:
    // The window's object, created on first use.
    static ConnectSequence *of(QObject *window);

    // Starts a new chain and returns its number; every older chain is
    // superseded from now on.
    quint64 begin();

    // Marks a reply as belonging to the chain.
    static void tag(QNetworkReply *reply, quint64 chain);

    // The chain a reply belongs to; 0 when it carries none.
    static quint64 chainOf(const QNetworkReply *reply);

    // True when the reply belongs to a chain that a later Connect superseded.
    bool superseded(const QNetworkReply *reply) const;

private:
    template <typename T, typename Owner> friend T *helperOf(Owner *owner);
    static constexpr char helperName[] = "connectSequence";
    explicit ConnectSequence(QObject *parent);

    quint64 latest = 0;
};

#endif // VDI_CONNECTSEQUENCE_H
