// The power-off and screen-sleep notices against a stand-in logind and screen saver on a private bus.
#include "platform/linux/LogindPowerEvents.h"
#include "platform/sim/CaptureLog.h"
#include "runtime/ThreadedScheduler.h"
#include "runtime/qt/QtMainExecutor.h"
#include "support/PrivateDBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {
namespace {

using Name = Workspace::NotificationName;
using test::PrivateBus;
using test::waitForEvents;

// The fake is exported at this path and the test's logind signals are sent from it, so both sides
// name the same object.
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

// Hands out delay locks as logind does: each is the write end of a pipe, and the lock is let go when
// every copy of it is closed, which shows on the read end kept here.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public:
    // The four arguments of one Inhibit call, kept as they arrived.
    struct Request {
        QString what, who, why, mode;
    };

    // Only the read ends are closed here; the write ends live in the descriptors handed out in
    // replies.
    ~FakeLogind() override {
        for (int fd : readEnds_)
            ::close(fd);
    }

    // One entry per Inhibit call in arrival order, refused calls included, since the request is
    // recorded before the refusal check.
    std::vector<Request> requests;
    // When set, Inhibit answers with an AccessDenied error and makes no pipe, so locksHandedOut
    // stays at 0.
    bool refuse = false;

    // Counts pipes made, not locks still held: a released lock keeps its index, so index 1 is
    // always the second lock granted.
    std::size_t locksHandedOut() const { return readEnds_.size(); }
    // Whether lock `index` has been let go by everyone who held it.
    bool released(std::size_t index) const {
        // A zero timeout makes poll only look. POLLHUP on a pipe's read end means every write end
        // is closed, since nothing is ever written. at() throws for an index no lock has, which is
        // why the observer callback checks locksHandedOut first.
        pollfd entry{readEnds_.at(index), POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
    }

  public Q_SLOTS:
    // Exported through ExportAllSlots under logind's method name, so a caller reaching
    // org.freedesktop.login1 at kLogindPath gets a descriptor back as the reply.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        requests.push_back({what, who, why, mode});
        // After sendErrorReply the slot's return value is not sent, so the empty descriptor
        // returned below never reaches the caller.
        if (refuse) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("Permission denied"));
            return {};
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        // Kept so released() can poll it later; its position matches the order in which locks were
        // granted.
        readEnds_.push_back(ends[0]);
        // The reply carries a copy; ours goes at once, as logind keeps only the read end.
        QDBusUnixFileDescriptor lock(ends[1]);
        ::close(ends[1]);
        return lock;
    }

  private:
    // Closed only by the destructor, so released(i) still answers after the adapter has dropped
    // lock i.
    std::vector<int> readEnds_;
};

// What the adapter logged on its category, but for the debugging lines.
std::vector<std::string> powerLines(const log::CaptureSink& capture) {
    std::vector<std::string> texts;
    // Keeps capture order, so tests comparing whole vectors also check the order of the lines.
    for (const auto& line : capture.lines())
        if (line.category == "Power" && line.level != log::Level::debug)
            texts.push_back(line.text);
    return texts;
}

// One entry per notification, filled inside the callback, so each field describes the moment the
// observers ran.
struct Observed {
    Name name;
    // True when the callback ran on the QCoreApplication thread.
    bool onMainThread;
    // Whether the first lock was still held while the observers ran.
    bool lockHeld;
};

// A private bus standing in for both the system and the session bus, with the adapter on its own
// connections to it.
class LogindPowerEventsTest : public ::testing::Test {
  protected:
    // Declaration order sets teardown: events goes first, the connections go before the fake they
    // export, and the scheduler outlives the executor built from it.
    runtime::ThreadedScheduler scheduler;
    runtime::QtMainExecutor main{scheduler, QCoreApplication::instance()};
    PrivateBus bus;
    FakeLogind logind;
    // Empty until SetUp connects, which does not happen when the test is skipped for lack of a
    // bus.
    std::optional<QDBusConnection> logindSide;
    std::optional<QDBusConnection> screenSaverSide;
    std::vector<Observed> observed;
    // Made only by start(), so each test chooses the connections it hands to the adapter.
    std::unique_ptr<LogindPowerEvents> events;

    void SetUp() override {
        // GTEST_SKIP inside SetUp skips the test body as well.
        if (!bus.running())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        scheduler.setMainExecutor(main);
        logindSide = bus.connect(QStringLiteral("logind"));
        ASSERT_TRUE(logindSide->isConnected()) << logindSide->lastError().message().toStdString();
        // Locks are file descriptors, so without descriptor passing the Inhibit reply could not
        // carry one.
        ASSERT_TRUE(logindSide->connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)
            << "the private bus passes no descriptors";
        ASSERT_TRUE(logindSide->registerObject(kLogindPath, &logind, QDBusConnection::ExportAllSlots));
        // Under this well-known name the adapter's calls reach the fake; unregistering it, as one
        // test does, makes those calls fail on the bus.
        ASSERT_TRUE(logindSide->registerService(QStringLiteral("org.freedesktop.login1")));
        screenSaverSide = bus.connect(QStringLiteral("screen-saver"));
        // Only the name is owned; no object is exported, because the test only sends signals from
        // this side.
        ASSERT_TRUE(screenSaverSide->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
    void TearDown() override {
        events.reset();
        // Answers and jobs of the adapter still queued run now, with nobody to reach.
        QCoreApplication::processEvents();
    }

    void start() {
        // Two separate connections to the same private bus, one standing in for the system bus and
        // one for the session bus.
        start(bus.connect(QStringLiteral("app-system")), bus.connect(QStringLiteral("app-session")));
    }
    void start(QDBusConnection system, QDBusConnection session) {
        events = std::make_unique<LogindPowerEvents>(
            main, std::move(system), std::move(session), [this](const Workspace::Notification& notification) {
                observed.push_back({notification.name,
                                    QThread::currentThread() == QCoreApplication::instance()->thread(),
                                    logind.locksHandedOut() > 0 && !logind.released(0)});
            });
    }
    bool startHoldingLock() {
        start();
        // False when waitForEvents gives up before the adapter reports a lock.
        return waitForEvents([this] { return events->holdsLock(); });
    }

    // Sent from the connection that owns org.freedesktop.login1, with one boolean argument, as
    // logind's signals carry.
    void emitLogind(const char* signal, bool value) {
        QDBusMessage message =
            QDBusMessage::createSignal(kLogindPath, kLogindManager, QString::fromLatin1(signal));
        message << value;
        ASSERT_TRUE(logindSide->send(message));
    }
    void emitScreenSaver(bool active) {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                          QStringLiteral("org.freedesktop.ScreenSaver"),
                                                          QStringLiteral("ActiveChanged"));
        message << active;
        ASSERT_TRUE(screenSaverSide->send(message));
    }
};

TEST_F(LogindPowerEventsTest, TakesADelayLockForShutdownAndSleepAtStartAndHoldsItUntilItGoes) {
    ASSERT_TRUE(startHoldingLock());
    ASSERT_EQ(logind.requests.size(), 1u);
    EXPECT_EQ(logind.requests[0].what, QStringLiteral("shutdown:sleep"));
    EXPECT_EQ(logind.requests[0].who, QStringLiteral("Corvane"));
    EXPECT_EQ(logind.requests[0].why, QStringLiteral("Saving share state before power-off"));
    EXPECT_EQ(logind.requests[0].mode, QStringLiteral("delay"));
    // Lets queued work run, so a lock dropped right after it was taken would already show as
    // released below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(logind.released(0));

    // Nothing but the adapter keeps the lock.
    events.reset();
    // Released as soon as the adapter is gone, which shows no other copy of the write end was left
    // open.
    EXPECT_TRUE(logind.released(0));
}

TEST_F(LogindPowerEventsTest, AShutdownReachesTheObserversOnTheMainThreadThenTheLockIsLetGo) {
    ASSERT_TRUE(startHoldingLock());
    emitLogind("PrepareForShutdown", true);
    ASSERT_TRUE(waitForEvents([this] { return logind.released(0); }));
    // The lock was already gone when waiting ended, yet the notice is recorded, and lockHeld below
    // shows the observers ran before the release.
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].name, Name::willPowerOff);
    EXPECT_TRUE(observed[0].onMainThread);
    EXPECT_TRUE(observed[0].lockHeld);
    EXPECT_FALSE(events->holdsLock());
    // A shutdown that goes ahead is not followed by a new Inhibit call.
    EXPECT_EQ(logind.requests.size(), 1u);
}

TEST_F(LogindPowerEventsTest, AShutdownThatDidNotStartTakesANewLock) {
    ASSERT_TRUE(startHoldingLock());
    emitLogind("PrepareForShutdown", true);
    ASSERT_TRUE(waitForEvents([this] { return logind.released(0); }));
    // False means the shutdown was called off; the adapter asks again, and the new lock is index
    // 1.
    emitLogind("PrepareForShutdown", false);
    ASSERT_TRUE(waitForEvents([this] { return events->holdsLock(); }));
    EXPECT_EQ(logind.requests.size(), 2u);
    QCoreApplication::processEvents();
    EXPECT_FALSE(logind.released(1));
    // The false signal adds no notice of its own.
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].name, Name::willPowerOff);
}

TEST_F(LogindPowerEventsTest, SleepSaysTheScreensSleptLetsTheLockGoAndTakesANewOneOnWaking) {
    ASSERT_TRUE(startHoldingLock());
    emitLogind("PrepareForSleep", true);
    ASSERT_TRUE(waitForEvents([this] { return logind.released(0); }));
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].name, Name::screensDidSleep);
    EXPECT_TRUE(observed[0].onMainThread);
    EXPECT_TRUE(observed[0].lockHeld);

    emitLogind("PrepareForSleep", false);
    ASSERT_TRUE(waitForEvents([this] { return events->holdsLock(); }));
    EXPECT_EQ(logind.requests.size(), 2u);
    // Waking takes a lock but posts nothing, so the one sleep notice stays the only one.
    EXPECT_EQ(observed.size(), 1u);
}

TEST_F(LogindPowerEventsTest, TheScreenSaverComingOnSaysTheScreensSleptAndGoingOffSaysNothing) {
    ASSERT_TRUE(startHoldingLock());
    // One sender's signals arrive in order: once the last one is seen, those before it have had their turn.
    emitScreenSaver(false);
    emitScreenSaver(true);
    emitScreenSaver(false);
    emitScreenSaver(true);
    ASSERT_TRUE(waitForEvents([this] { return observed.size() >= 2; }));
    QCoreApplication::processEvents();
    // Two true signals give exactly two notices; the extra processEvents gives a late notice from
    // a false signal its chance to show.
    ASSERT_EQ(observed.size(), 2u);
    for (const auto& notice : observed) {
        EXPECT_EQ(notice.name, Name::screensDidSleep);
        EXPECT_TRUE(notice.onMainThread);
    }
    // The screen saver has nothing to do with the lock.
    EXPECT_TRUE(events->holdsLock());
    EXPECT_FALSE(logind.released(0));
}

TEST_F(LogindPowerEventsTest, ARefusedLockIsLoggedAndTheNoticesStillArrive) {
    log::ScopedCapture capture;
    logind.refuse = true;
    start();
    ASSERT_TRUE(waitForEvents([&] { return !powerLines(*capture).empty(); }));
    // Exactly one line, ending with the message text of the fake's error reply.
    EXPECT_EQ(powerLines(*capture), std::vector<std::string>{"Could not take a delay lock for power-off and "
                                                             "sleep: Permission denied"});
    EXPECT_FALSE(events->holdsLock());
    // Without a lock the logind signal is still turned into a notice.
    emitLogind("PrepareForShutdown", true);
    ASSERT_TRUE(waitForEvents([this] { return !observed.empty(); }));
    EXPECT_EQ(observed[0].name, Name::willPowerOff);
}

TEST_F(LogindPowerEventsTest, WithoutLogindOnTheBusTheMissingLockIsLogged) {
    // Done before start, so the adapter's Inhibit call finds no owner for the name.
    logindSide->unregisterService(QStringLiteral("org.freedesktop.login1"));
    log::ScopedCapture capture;
    start();
    ASSERT_TRUE(waitForEvents([&] { return !powerLines(*capture).empty(); }));
    ASSERT_EQ(powerLines(*capture).size(), 1u);
    // rfind from position 0 is a prefix test: the text after the colon comes from the bus, not
    // from the fake.
    EXPECT_EQ(powerLines(*capture)[0].rfind("Could not take a delay lock for power-off and sleep: ", 0), 0u);
    EXPECT_FALSE(events->holdsLock());
    // The fake was never reached, so it recorded nothing.
    EXPECT_TRUE(logind.requests.empty());
}

struct MissingBusCase {
    const char* label;
    bool hasSystemBus;
    bool hasSessionBus;
    std::vector<std::string> lines;
};

class LogindPowerEventsMissingBusTest : public LogindPowerEventsTest,
                                        public ::testing::WithParamInterface<MissingBusCase> {};

TEST_P(LogindPowerEventsMissingBusTest, IsLoggedOnceAndNothingIsPosted) {
    const MissingBusCase& missing = GetParam();
    log::ScopedCapture capture;
    // A QDBusConnection made from a name with no open connection is not connected; it stands for
    // the missing bus.
    start(missing.hasSystemBus ? bus.connect(QStringLiteral("app-system"))
                               : QDBusConnection(QStringLiteral("no system")),
          missing.hasSessionBus ? bus.connect(QStringLiteral("app-session"))
                                : QDBusConnection(QStringLiteral("no session")));
    // What is reachable still works: a notice from it comes through, and nothing more.
    if (missing.hasSystemBus) {
        ASSERT_TRUE(waitForEvents([this] { return events->holdsLock(); }));
        emitLogind("PrepareForSleep", true);
    }
    if (missing.hasSessionBus)
        emitScreenSaver(true);
    // For NoSessionBus this is 1 + 0 = 1; for NoBusAtAll it is 0, so the wait ends at once and
    // processEvents then gives any stray notice its chance.
    const std::size_t expected = (missing.hasSystemBus ? 1 : 0) + (missing.hasSessionBus ? 1 : 0);
    ASSERT_TRUE(waitForEvents([&] { return observed.size() == expected; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(observed.size(), expected);
    if (!missing.hasSystemBus) {
        // Without a system bus the adapter never reaches the fake.
        EXPECT_TRUE(logind.requests.empty());
    }
    // Each missing bus is logged once, system before session, and nothing else is logged at a
    // level above debug.
    EXPECT_EQ(powerLines(*capture), missing.lines);
}

// The name generator turns each case's label into the test name.
INSTANTIATE_TEST_SUITE_P(
    Buses, LogindPowerEventsMissingBusTest,
    ::testing::Values(
        MissingBusCase{"NoSystemBus", false, true, {"No system bus: power-off and sleep are not observed"}},
        MissingBusCase{"NoSessionBus", true, false, {"No session bus: the screen saver is not observed"}},
        MissingBusCase{"NoBusAtAll",
                       false,
                       false,
                       {"No system bus: power-off and sleep are not observed",
                        "No session bus: the screen saver is not observed"}}),
    [](const ::testing::TestParamInfo<MissingBusCase>& info) { return std::string(info.param.label); });

} // namespace
} // namespace corvane::platform

#include "LogindPowerEventsTest.moc"
