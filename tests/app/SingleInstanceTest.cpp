#include "app/SingleInstance.h"

#include "support/PrivateDBus.h"
#include "support/TempFolder.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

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

INSTANTIATE_TEST_SUITE_P(BusOrNot, SingleInstanceTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithASessionBus" : "WithoutABus"; });

} // namespace
