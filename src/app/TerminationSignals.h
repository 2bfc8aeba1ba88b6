#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace corvane::app {

// SIGTERM, SIGINT and SIGHUP (logout, a service manager's stop, Ctrl-C) end the app the way Quit does,
// so that its will-terminate handling runs; by default they would end the process on the spot. The
// handler only writes a byte to a pipe; the event loop reads it and asks the application to quit.
class TerminationSignals final : public QObject {
    Q_OBJECT

  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

  Q_SIGNALS:
    void received(int signalNumber);

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace corvane::app
