// The app's main executor: tasks resume on the Qt event loop's thread.
#include "runtime/qt/QtMainExecutor.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadedScheduler.h"
#include "runtime/Wait.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace corvane::runtime;
using namespace std::chrono_literals;

TEST(QtMainExecutor, TasksResumeOnTheEventLoopThreadAfterSleepsAndBackgroundWork) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    ThreadedScheduler scheduler;
    // The executor is tied to the application object, and the scheduler is given it as its main
    // executor before any task is spawned.
    QtMainExecutor main(scheduler, &app);
    scheduler.setMainExecutor(main);

    QThread* mainThread = QThread::currentThread();
    std::vector<bool> onMain;
    spawn(main, [](QThread* mainThread, std::vector<bool>* onMain) -> Task<void> {
        onMain->push_back(QThread::currentThread() == mainThread);
        co_await sleepFor(2ms);
        onMain->push_back(QThread::currentThread() == mainThread);
        // The job runs on a background thread, so it reports false, while the task itself is
        // resumed on the event loop's thread afterwards: this yields the expected {true, true,
        // false, true}.
        bool workOnMain = co_await callInBackground(
            Priority::utility, [mainThread] { return QThread::currentThread() == mainThread; });
        onMain->push_back(workOnMain);
        onMain->push_back(QThread::currentThread() == mainThread);
        // Quitting makes app.exec() return 0; if the task never gets here, the 10 s timer exits
        // with 1 and the assertion fails instead of hanging.
        QCoreApplication::quit();
    }(mainThread, &onMain));
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
    ASSERT_EQ(app.exec(), 0);
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, false, true}));
}

namespace {

// Notes the thread that destroys it, which is the thread that drops the job holding it last.
struct Witness {
    // Held through an atomic because the destructor may run on the poster thread or on the event
    // loop's thread.
    std::atomic<QThread*>* destroyedOn;
    ~Witness() { destroyedOn->store(QThread::currentThread()); }
};

} // namespace

TEST(QtMainExecutor, AJobPostedFromAnotherThreadRunsAndEndsOnTheEventLoopThread) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    ThreadedScheduler scheduler;
    QtMainExecutor main(scheduler, &app);

    QThread* mainThread = QThread::currentThread();
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<QThread*> destroyedOn{nullptr};
    std::thread poster([&] {
        auto witness = std::make_shared<Witness>(Witness{&destroyedOn});
        // The witness is moved into the job, so the poster keeps no reference; its destructor
        // marks the thread that dropped the job.
        main.post([witness = std::move(witness), &ranOn] {
            ranOn.store(QThread::currentThread());
            QCoreApplication::quit();
        });
    });
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
    ASSERT_EQ(app.exec(), 0);
    poster.join();
    EXPECT_EQ(ranOn.load(), mainThread);
    EXPECT_EQ(destroyedOn.load(), mainThread);
}

TEST(QtMainExecutor, JobsPostedOnceTheContextIsGoneAreDropped) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    ThreadedScheduler scheduler;
    auto context = std::make_unique<QObject>();
    QtMainExecutor main(scheduler, context.get());
    // The context is destroyed before anything is posted.
    context.reset();

    bool ran = false;
    main.post([&ran] { ran = true; });
    // Pending events get their chance to run here, so a false flag shows the job was dropped, not
    // just still waiting.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}
