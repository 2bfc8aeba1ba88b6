#pragma once

#include "runtime/Executor.h"

#include <QObject>
#include <QPointer>

namespace corvane::runtime {

// The main executor of the app: jobs run on the Qt event loop of the thread that owns `context`
// (the application object by default).
class QtMainExecutor final : public Executor {
  public:
    QtMainExecutor(Scheduler& scheduler, QObject* context);
    void post(Job job) override;
    Scheduler& scheduler() override { return scheduler_; }
    const std::string& name() const override { return name_; }

  private:
    Scheduler& scheduler_;
    QPointer<QObject> context_; // the receiver of jobs, a child of the context object
    std::string name_ = "main";
};

} // namespace corvane::runtime
