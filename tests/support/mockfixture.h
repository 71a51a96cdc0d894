#ifndef VDI_TEST_MOCKFIXTURE_H
#define VDI_TEST_MOCKFIXTURE_H

#include "mockserver.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// The mock server with its demo data, started on 127.0.0.1 for one test.
// A trusted fixture adds its throwaway CA to the CA certificates of the
// default TLS configuration, so the client verifies the server normally; an
// untrusted one keeps its CA to itself, so every TLS handshake with it fails
// verification.
class MockFixture
{
public:
    enum class Trust { Trusted, Untrusted };

    explicit MockFixture(Trust trust = Trust::Trusted);
    ~MockFixture();
    MockFixture(const MockFixture &) = delete;
    MockFixture &operator=(const MockFixture &) = delete;

    bool isRunning() const { return running; }
    int port() const;
    // What a user types: "127.0.0.1:<port>".
    QString address() const;
    // "https://127.0.0.1:<port>" + path.
    QString url(const QString &path) const;
    // The PEM file with this server's CA certificate.
    QString caFilePath() const { return caFile; }

    vdimock::MockServer &server() { return mock; }

    // Shorthand for server().script(...).
    void script(const QString &method, const QString &path, const vdimock::Script &script);

    // The requests received so far, optionally only those of one method
    // and with a path beginning with the prefix.
    QList<vdimock::Request> requests(const QString &method = {}, const QString &pathPrefix = {}) const;
    // Requests of the method with exactly this path (a path ending in "*"
    // matches as a prefix).
    int count(const QString &method, const QString &path) const;
    // Waits (running the event loop) until at least n such requests arrived.
    bool waitForRequests(const QString &method, const QString &path, int n = 1, int timeoutMs = 5000) const;

    static QJsonObject jsonBody(const vdimock::Request &request);
    static QString header(const vdimock::Request &request, const QString &lowerCaseName);

private:
    vdimock::MockServer mock;
    QTemporaryDir dir;
    QString caFile;
    bool running = false;
};

#endif // VDI_TEST_MOCKFIXTURE_H
