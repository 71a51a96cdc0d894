#ifndef VDI_TEST_MODALCATCHER_H
#define VDI_TEST_MODALCATCHER_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

class QDialog;
class QEvent;

// Answers the modal boxes and dialogs a flow opens, and records each message
// box's title, text and icon. The answer is given up front: a message box is
// closed with its OK button; any other dialog goes to the handler set with
// onDialog (which fills it in and accepts or rejects it), and without a
// handler it is rejected. Each box is answered as soon as it is shown, from
// inside its own event loop.
class ModalCatcher : public QObject
{
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    ModalCatcher();
    ~ModalCatcher() override;

    void onDialog(std::function<void(QDialog *)> handler);

    const QList<Box> &boxes() const { return caught; }
    int count() const { return int(caught.size()); }
    void clear() { caught.clear(); }

    // Waits until at least n boxes were caught or the time is over.
    bool waitForBoxes(int n, int timeoutMs = 10000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void answer(QDialog *dialog);

    QList<Box> caught;
    std::function<void(QDialog *)> dialogHandler;
};

#endif // VDI_TEST_MODALCATCHER_H
