#pragma once

#include "platform/Workspace.h"
#include "runtime/Executor.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

namespace corvane::platform {

// Will-power-off and screens-did-sleep on Linux. logind (system bus) announces a shutdown or a sleep
// with PrepareForShutdown(true) / PrepareForSleep(true) and waits for the delay locks taken before it,
// for at most its InhibitDelayMaxSec; the session's screen saver announces that it came on with
// ActiveChanged(true). The adapter holds one delay lock for shutdown and sleep while neither is under
// way, lets it go once the observers of the notice have run, and takes a new one when logind says
// the operation did not start or the machine woke. Every bus call is asynchronous: nothing here waits
// on the bus on the main thread.
//
// Build it on the main thread (the buses' signals and answers arrive on its event loop); notices are
// handed to `post` by jobs of `main`.
class LogindPowerEvents final : public QObject {
    Q_OBJECT

  public:
    using Post = std::function<void(const Workspace::Notification&)>;

    // Takes the first lock at once. A bus that is not connected is logged and left alone.
    LogindPowerEvents(runtime::Executor& main, QDBusConnection systemBus, QDBusConnection sessionBus,
                      Post post);
    ~LogindPowerEvents() override;
    LogindPowerEvents(const LogindPowerEvents&) = delete;
    LogindPowerEvents& operator=(const LogindPowerEvents&) = delete;

    // Whether a delay lock is held now.
    bool holdsLock() const;

  private Q_SLOTS:
    void prepareForShutdown(bool starting);
    void prepareForSleep(bool starting);
    void screenSaverActiveChanged(bool active);

  private:
    struct State;
    void takeLock();
    // Posts the notice; once its observers have run, lets the lock go so that logind need not wait.
    void postThenRelease(Workspace::NotificationName name);

    QDBusConnection systemBus_;
    QDBusConnection sessionBus_;
    std::shared_ptr<State> state_;
};

} // namespace corvane::platform
