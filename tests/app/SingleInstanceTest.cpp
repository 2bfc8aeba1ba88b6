#include "app/SingleInstance.h"

#include "support/PrivateDBus.h"
#include "support/TempFolder.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

using namespace corvane;
using app::SingleInstance;
using namespace std::chrono_literals;

namespace {

// Two starts in one process. The first answers on the main thread's event loop; a later one asks from
// a thread of its own, as a second process would, on a connection of its own when there is a bus.
class SingleInstanceTest : public ::testing::TestWithParam<bool> {
  protected:
    test::TempFolder runtime;
    std::unique_ptr<test::PrivateBus> bus;

    void SetUp() override {
        if (GetParam()) {
            bus = std::make_unique<test::PrivateBus>();
            if (!bus->running())
                GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup --tests installs it)";
        }
    }
    QString folder() const { return QString::fromStdString(runtime.path().string()); }
    // A connection of its own on the test's bus, or none without one.
    QDBusConnection connection(const char* name) {
        return bus ? bus->connect(QString::fromLatin1(name)) : QDBusConnection(QString::fromLatin1(name));
    }

    // A later start's claim and, when it finds one running, its request.
    struct Later {
        SingleInstance::Claim claim;
        std::optional<SingleInstance::Answer> answer;
    };
    // Runs `work` on a thread of its own, as another process would, while this thread answers.
    template <class F> auto inThread(F work) {
        decltype(work()) result{};
        std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
        thread->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return thread->isFinished(); }, 30000));
        thread->wait();
        return result;
    }

    Later startAgain(const char* name) {
        QDBusConnection later = connection(name);
        Later result{SingleInstance::Claim::first, std::nullopt};
        std::unique_ptr<QThread> thread(QThread::create([&] {
            SingleInstance instance(folder(), later);
            result.claim = instance.claim();
            if (result.claim == SingleInstance::Claim::running)
                result.answer = instance.askToShow(5s);
        }));
        thread->start();
        // The first answers on this thread meanwhile.
        EXPECT_TRUE(QTest::qWaitFor([&] { return thread->isFinished(); }, 10000));
        thread->wait();
        return result;
    }
};

TEST_P(SingleInstanceTest, ALaterStartIsShownTheFirstUntilItQuitsAndThenTakesItsPlace) {
    auto first = std::make_unique<SingleInstance>(folder(), connection("first"));
    ASSERT_EQ(first->claim(), SingleInstance::Claim::first);
    QSignalSpy shown(first.get(), &SingleInstance::showRequested);

    Later later = startAgain("second");
    EXPECT_EQ(later.claim, SingleInstance::Claim::running);
    EXPECT_EQ(later.answer, SingleInstance::Answer::shown);
    EXPECT_EQ(shown.count(), 1);

    // Quitting, it is still the one instance, but it says so rather than that it has shown itself.
    first->refuseShowing();
    later = startAgain("third");
    EXPECT_EQ(later.claim, SingleInstance::Claim::running);
    EXPECT_EQ(later.answer, SingleInstance::Answer::quitting);
    EXPECT_EQ(shown.count(), 1);

    // Once it has ended, the next start is the one instance, over the socket file it left.
    first.reset();
    later = startAgain("fourth");
    EXPECT_EQ(later.claim, SingleInstance::Claim::first);
}

TEST_P(SingleInstanceTest, AStartThatFindsItQuittingTakesItsPlaceOnlyOnceItHasEnded) {
    auto first = std::make_unique<SingleInstance>(folder(), connection("first"));
    ASSERT_EQ(first->claim(), SingleInstance::Claim::first);
    first->refuseShowing();

    // While the quitting one still holds on, the wait runs out (here at once) and this start is not it.
    EXPECT_FALSE(
        inThread([&] { return SingleInstance(folder(), connection("second")).claimOnceEnded(0ms); }));
    // Once it has ended, the wait ends with this start the one instance.
    first.reset();
    EXPECT_TRUE(inThread([&] { return SingleInstance(folder(), connection("third")).claimOnceEnded(5s); }));
}

TEST_P(SingleInstanceTest, AnOverlongLineIsCutOffAndALaterStartIsStillShown) {
    auto first = std::make_unique<SingleInstance>(folder(), connection("first"));
    ASSERT_EQ(first->claim(), SingleInstance::Claim::first);
    const std::string socketPath = (runtime.path() / "corvane.socket").string();

    // A client that writes a long line without a newline: the instance closes the connection after a
    // few hundred bytes, so the client's writes fail (or the read after them sees the end).
    const bool cutOff = inThread([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return false;
        const timeval timeout{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        const std::string chunk(4096, 'x');
        std::size_t sent = 0;
        while (sent < 16u * 1024 * 1024) {
            const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        ::close(fd);
        return sent < 16u * 1024 * 1024 && got <= 0 && errno != EAGAIN;
    });
    EXPECT_TRUE(cutOff);
    EXPECT_EQ(first->connectionCount(), 0u);

    const Later later = startAgain("second");
    EXPECT_EQ(later.claim, SingleInstance::Claim::running);
    EXPECT_EQ(later.answer, SingleInstance::Answer::shown);
}

INSTANTIATE_TEST_SUITE_P(BusOrNot, SingleInstanceTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithASessionBus" : "WithoutABus"; });

} // namespace
