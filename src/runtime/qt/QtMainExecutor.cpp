#include "runtime/qt/QtMainExecutor.h"

#include <QCoreApplication>
#include <QEvent>

#include <deque>
#include <mutex>

namespace corvane::runtime {

namespace {

const QEvent::Type wakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Runs the jobs on its thread's event loop, one per wake-up event, in the order they were posted.
//
// The jobs travel through a queue under a lock of our own rather than inside Qt's posted events. Qt
// guards its event queue and the reference count of a queued functor with primitives the thread
// sanitizer cannot see, so it took a job that crossed threads that way for unsynchronised, and the
// posting thread could even end up destroying the job after it ran. Here the lock orders the post,
// the wake-up event's allocation and the run; the job is destroyed where it ran; and our code never
// reads the event.
class JobRunner final : public QObject {
  public:
    using QObject::QObject;

    void post(Job job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        QCoreApplication::postEvent(this, new QEvent(wakeEventType));
    }

  protected:
    void customEvent(QEvent*) override {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }

  private:
    std::mutex mutex_;
    std::deque<Job> jobs_;
};

} // namespace

QtMainExecutor::QtMainExecutor(Scheduler& scheduler, QObject* context)
    : scheduler_(scheduler), runner_(context ? new JobRunner(context) : nullptr) {}

void QtMainExecutor::post(Job job) {
    // Once the event loop's object is gone, the job is dropped (the app is shutting down).
    if (QObject* runner = runner_.data())
        static_cast<JobRunner*>(runner)->post(std::move(job));
}

} // namespace corvane::runtime
