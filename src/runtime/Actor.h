#pragma once

#include "runtime/Scheduler.h"
#include "runtime/Wait.h"

#include <memory>
#include <string>

namespace corvane::runtime {

// Base of an actor: state that only its own serial executor touches. Every operation callable from
// outside is a Task that begins with `co_await enter();`; the caller continues on its own executor
// when the operation returns. While an operation waits, other operations of the actor may run.
// Tasks that run on an actor keep it alive (hold it by shared_ptr), so it outlives them; a task the actor
// starts for itself is started with spawnMember. The rules are in src/runtime/README.md.
class Actor {
  public:
    Executor& executor() const noexcept { return *executor_; }

  protected:
    Actor(Scheduler& scheduler, std::string name)
        : executor_(scheduler.makeSerialExecutor(std::move(name))) {}
    ~Actor() = default;
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    HopTo enter() const noexcept { return hopTo(*executor_); }

  private:
    std::unique_ptr<Executor> executor_;
};

} // namespace corvane::runtime
