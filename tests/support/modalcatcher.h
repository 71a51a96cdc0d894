#ifndef VDI_TEST_MODALCATCHER_H
#define VDI_TEST_MODALCATCHER_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QDialog;

// Closes the modal boxes and dialogs a flow opens, from a timer, and records
// each message box's title, text and icon. A dialog that is not a message
// box goes to the handler set with onDialog (which fills it in and accepts
// or rejects it); without a handler it is rejected.
class ModalCatcher : public QObject
{
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    ModalCatcher();

    void onDialog(std::function<void(QDialog *)> handler);

    const QList<Box> &boxes() const { return caught; }
    int count() const { return int(caught.size()); }
    void clear() { caught.clear(); }

    // Waits until at least n boxes were caught or the time is over.
    bool waitForBoxes(int n, int timeoutMs = 10000);

private:
    void poll();

    QTimer timer;
    QList<Box> caught;
    std::function<void(QDialog *)> dialogHandler;
};

#endif // VDI_TEST_MODALCATCHER_H
