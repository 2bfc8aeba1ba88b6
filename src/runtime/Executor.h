#pragma once

#include <functional>
#include <memory>
#include <string>

namespace corvane::runtime {

class Scheduler;

using Job = std::function<void()>;

// Quality of service of background work.
enum class Priority { userInitiated, utility };

// Runs jobs. A serial executor runs one job at a time, in posting order; an actor owns one.
class Executor {
  public:
    virtual ~Executor() = default;
    virtual void post(Job job) = 0;
    virtual Scheduler& scheduler() = 0;
    virtual const std::string& name() const = 0;
};

} // namespace corvane::runtime
