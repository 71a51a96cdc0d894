#include "settings/keyring.h"

#include "app/logging.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <optional>

namespace {

// The service and entry names under which the key is kept.
const QString service = QStringLiteral("VDIClient");
const QString entry = QStringLiteral("login.key");

// Set once a keyring has let a call go unanswered: for the rest of the run
// it counts as not there, so the window waits on it only once.
bool silent = false;

// Starts the job and waits for its end, at most Keyring::timeoutMs. The job
// deletes itself when it ends, also when that is after the wait gave up.
// Returns the job's error, or nothing when it did not end in time (or the
// keyring was silent before); then onFinished is not called either.
template <typename Job, typename OnFinished> std::optional<QKeychain::Error> run(Job *job, OnFinished onFinished)
{
    if (silent) {
        delete job;
        return std::nullopt;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(entry);

    QEventLoop loop;
    std::optional<QKeychain::Error> result;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *) {
        result = job->error();
        if (*result == QKeychain::NoError)
            onFinished(job);
        loop.quit();
    });
    QTimer::singleShot(Keyring::timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!result)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!result) {
        silent = true;
        qCDebug(lcSettings) << "Keyring: no answer within" << Keyring::timeoutMs << "ms, not asked again";
    }
    return result;
}

} // namespace

namespace Keyring {

Status readKey(QByteArray &data)
{
    QByteArray found;
    const auto error = run(new QKeychain::ReadPasswordJob(service),
                           [&](QKeychain::ReadPasswordJob *job) { found = job->binaryData(); });
    if (!error)
        return Status::Unavailable;
    if (*error == QKeychain::NoError) {
        data = found;
        return Status::Found;
    }
    if (*error == QKeychain::EntryNotFound)
        return Status::NotFound;
    qCDebug(lcSettings) << "Keyring: not available, error =" << int(*error);
    return Status::Unavailable;
}

bool writeKey(const QByteArray &data)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setBinaryData(data);
    const auto error = run(job, [](QKeychain::WritePasswordJob *) {});
    return error && *error == QKeychain::NoError;
}

bool removeKey()
{
    const auto error = run(new QKeychain::DeletePasswordJob(service), [](QKeychain::DeletePasswordJob *) {});
    return error && (*error == QKeychain::NoError || *error == QKeychain::EntryNotFound);
}

} // namespace Keyring
