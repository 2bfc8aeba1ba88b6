#include "runtime/qt/QtMainExecutor.h"

#include <QMetaObject>

namespace corvane::runtime {

QtMainExecutor::QtMainExecutor(Scheduler& scheduler, QObject* context)
    : scheduler_(scheduler), context_(context) {}

void QtMainExecutor::post(Job job) {
    // Once the event loop's object is gone, the job is dropped (the app is shutting down).
    if (QObject* context = context_.data())
        QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
}

} // namespace corvane::runtime
