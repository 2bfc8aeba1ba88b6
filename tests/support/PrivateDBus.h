#pragma once

#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <functional>
#include <vector>

namespace corvane::test {

// Runs the event loop until `done` holds (waiting for the bus, not sleeping), or at most 10 s.
inline bool waitForEvents(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// A message bus of the test's own, started with a minimal configuration (no service activation), that
// stands in for the session or the system bus. It listens on a Unix socket, so descriptors pass.
class PrivateBus {
  public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        const auto config = folder_ / "bus.conf";
        writeAll(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:dir=" +
                             folder_.path().string() +
                             "</listen><policy context=\"default\">"
                             // Sending, receiving and owning names are all allowed.
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n");
        process_.start(daemon, {QStringLiteral("--config-file=") + QString::fromStdString(config.string()),
                                QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
        if (!process_.waitForStarted(10000))
            return;
        if (!waitForEvents([this] { return process_.canReadLine(); }))
            return;
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const auto& name : names_)
            QDBusConnection::disconnectFromBus(name);
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(10000);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return !address_.isEmpty(); }

    // A connection of its own under `name`, closed with the bus.
    QDBusConnection connect(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    TempFolder folder_;
    QProcess process_;
    QString address_;
    std::vector<QString> names_;
};

} // namespace corvane::test
