#include "runtime/qt/QtMainExecutor.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace corvane::runtime {

namespace {

QEvent::Type jobEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A job travels as an event that owns it: the posting thread lets go of it entirely, and the job is run
// and destroyed on the event loop's thread. (A queued functor call would share the job between both
// threads through a reference count inside Qt.)
class JobEvent final : public QEvent {
  public:
    explicit JobEvent(Job job) : QEvent(jobEventType()), job_(std::move(job)) {}
    void run() { job_(); }

  private:
    Job job_;
};

class JobReceiver final : public QObject {
  public:
    using QObject::QObject;
    bool event(QEvent* event) override {
        if (event->type() != jobEventType())
            return QObject::event(event);
        static_cast<JobEvent*>(event)->run();
        return true;
    }
};

} // namespace

QtMainExecutor::QtMainExecutor(Scheduler& scheduler, QObject* context)
    : scheduler_(scheduler), context_(new JobReceiver(context)) {}

void QtMainExecutor::post(Job job) {
    // Once the event loop's object is gone (it takes the receiver with it), the job is dropped: the app
    // is shutting down.
    if (QObject* receiver = context_.data())
        QCoreApplication::postEvent(receiver, new JobEvent(std::move(job)));
}

} // namespace corvane::runtime
