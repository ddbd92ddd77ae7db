/*
 * Tells a first start from a later one by trying to connect to a per-user socket, on which the
 * first start then listens. Once claim has returned true, the event loop must run for requests to
 * arrive and become reopenRequested.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <unistd.h>

namespace meridel::ui {

namespace {

constexpr const char* kReopen = "reopen\n";

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

QString SingleInstance::socketPath() const {
    // The user id keeps users apart in a shared temporary folder: user 1000 gets
    // meridel-1000.socket.
    return QDir(folder_).filePath(QString("meridel-%1.socket").arg(::getuid()));
}

bool SingleInstance::claim() {
    // A local object: the lock goes when claim returns, not when the process ends.
    QLockFile lock(QDir(folder_).filePath(QString("meridel-%1.lock").arg(::getuid())));
    lock.tryLock(5000);

    QLocalSocket running;
    running.connectToServer(socketPath());
    if (running.waitForConnected(1000)) {
        running.write(kReopen);
        // The caller is about to exit, so no event loop would send the bytes later.
        running.waitForBytesWritten(1000);
        running.disconnectFromServer();
        return false;
    }
    // Nobody answered: whatever socket file is left belongs to a run that ended.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath()))
        return true; // still the first: only later starts will not find us
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so all are taken.
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (client->readAll().contains("reopen"))
                    emit reopenRequested();
                client->disconnectFromServer();
            });
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    return true;
}

} // namespace meridel::ui
