#include "platform/linux/LogindPowerEvents.h"

#include "base/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace corvane::platform {

namespace {

const log::Logger& logger() {
    static const log::Logger instance("Power");
    return instance;
}

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

} // namespace

// Lives on the main thread: the slots, the answers of the bus and the posted jobs all run there. The
// posted jobs hold it weakly, so that a job still queued when the adapter goes does nothing.
struct LogindPowerEvents::State {
    State(runtime::Executor& main, Post post) : main(main), post(std::move(post)) {}
    ~State() { release(); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void release() {
        if (lockFd < 0)
            return;
        ::close(lockFd);
        lockFd = -1;
        logger().debug("Released the delay lock");
    }

    runtime::Executor& main;
    Post post;
    int lockFd = -1;
    bool requesting = false;
    // Between logind's "starting" and its "did not start" or the wake-up: logind takes no new lock
    // into account then, and one that arrives is let go at once.
    bool operationUnderWay = false;
};

LogindPowerEvents::LogindPowerEvents(runtime::Executor& main, QDBusConnection systemBus,
                                     QDBusConnection sessionBus, Post post)
    : systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus)),
      state_(std::make_shared<State>(main, std::move(post))) {
    if (systemBus_.isConnected()) {
        bool connected =
            systemBus_.connect(kLogindService, kLogindPath, kLogindManager,
                               QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
        connected =
            systemBus_.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"),
                               this, SLOT(prepareForSleep(bool))) &&
            connected;
        if (!connected)
            logger().error("Cannot follow logind's power-off and sleep notices: %{public}s",
                           systemBus_.lastError().message().toStdString());
        takeLock();
    } else {
        logger().log("No system bus: power-off and sleep are not observed");
    }

    if (sessionBus_.isConnected()) {
        if (!sessionBus_.connect(kScreenSaver, kScreenSaverPath, kScreenSaver,
                                 QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActiveChanged(bool))))
            logger().error("Cannot follow the screen saver: %{public}s",
                           sessionBus_.lastError().message().toStdString());
    } else {
        logger().log("No session bus: the screen saver is not observed");
    }
}

LogindPowerEvents::~LogindPowerEvents() = default;

bool LogindPowerEvents::holdsLock() const {
    return state_->lockFd >= 0;
}

void LogindPowerEvents::takeLock() {
    if (!systemBus_.isConnected() || state_->lockFd >= 0 || state_->requesting)
        return;
    state_->requesting = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown:sleep") << QStringLiteral("Corvane")
         << QStringLiteral("Saving share state before power-off") << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call), this);
    std::weak_ptr<State> weak = state_;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [weak](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        auto state = weak.lock();
        if (!state)
            return;
        state->requesting = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError()) {
            logger().error("Could not take a delay lock for power-off and sleep: %{public}s",
                           reply.error().message().toStdString());
            return;
        }
        // A copy of our own keeps the lock for as long as we want it; Qt's go with the answer.
        const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            logger().error("Could not take a delay lock for power-off and sleep: no descriptor");
            return;
        }
        state->lockFd = fd;
        if (state->operationUnderWay) {
            state->release();
            return;
        }
        logger().debug("Took a delay lock for power-off and sleep");
    });
}

void LogindPowerEvents::postThenRelease(Workspace::NotificationName name) {
    std::weak_ptr<State> weak = state_;
    state_->main.post([weak, name] {
        auto state = weak.lock();
        if (!state)
            return;
        state->post({name, std::nullopt, std::nullopt});
        // One more turn of the main executor: what the observers started there gets going before
        // logind may go on. Should logind have said meanwhile that the operation did not start, the
        // lock held is the one wanted from then on.
        state->main.post([weak] {
            auto later = weak.lock();
            if (later && later->operationUnderWay)
                later->release();
        });
    });
}

void LogindPowerEvents::prepareForShutdown(bool starting) {
    state_->operationUnderWay = starting;
    if (starting)
        postThenRelease(Workspace::NotificationName::willPowerOff);
    else
        takeLock();
}

void LogindPowerEvents::prepareForSleep(bool starting) {
    state_->operationUnderWay = starting;
    if (starting)
        postThenRelease(Workspace::NotificationName::screensDidSleep);
    else
        takeLock();
}

void LogindPowerEvents::screenSaverActiveChanged(bool active) {
    if (!active)
        return;
    std::weak_ptr<State> weak = state_;
    state_->main.post([weak] {
        if (auto state = weak.lock())
            state->post({Workspace::NotificationName::screensDidSleep, std::nullopt, std::nullopt});
    });
}

} // namespace corvane::platform
