#pragma once

// Meridel runs once per user. The first start listens on a local socket in the user's runtime
// folder; a later start connects, asks for the main window and exits. A lock file guards the
// moment of deciding, and a socket left by a crashed run is removed only after connecting to
// it failed.

#include <QObject>
#include <QString>

class QLocalServer;

namespace meridel::ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the socket and lock live ($XDG_RUNTIME_DIR, else the temporary folder).
    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);

    static QString defaultFolder();

    // True when this process is the first and now serves; false when a running Meridel took the
    // reopen request (this process should then exit).
    bool claim();

signals:
    void reopenRequested();

private:
    QString socketPath() const;

    QString folder_;
    QLocalServer* server_ = nullptr;
};

} // namespace meridel::ui
