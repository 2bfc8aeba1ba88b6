#pragma once

#include "runtime/Executor.h"

#include <QObject>
#include <QPointer>

namespace corvane::runtime {

// The main executor of the app: jobs run on the Qt event loop of the thread that owns `context`
// (the application object by default), and are destroyed there too. Jobs posted once `context` is
// gone are dropped.
class QtMainExecutor final : public Executor {
  public:
    QtMainExecutor(Scheduler& scheduler, QObject* context);
    void post(Job job) override;
    Scheduler& scheduler() override { return scheduler_; }
    const std::string& name() const override { return name_; }

  private:
    Scheduler& scheduler_;
    QPointer<QObject> runner_; // a child of the context, which runs the jobs
    std::string name_ = "main";
};

} // namespace corvane::runtime
