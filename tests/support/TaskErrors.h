#pragma once

#include "runtime/Errors.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::test {

// Every test binary fails the running test when a task's error goes unread (TaskErrors.cpp, linked
// into each test). A test that provokes such errors on purpose collects them with this instead, for
// as long as it lives, and asserts on them.
class ExpectTaskErrors {
  public:
    ExpectTaskErrors();
    ~ExpectTaskErrors();
    ExpectTaskErrors(const ExpectTaskErrors&) = delete;
    ExpectTaskErrors& operator=(const ExpectTaskErrors&) = delete;

    // The descriptions reported so far, in order.
    std::vector<std::string> descriptions() const;

  private:
    struct Collected {
        std::mutex mutex;
        std::vector<std::string> descriptions;
    };
    std::shared_ptr<Collected> collected_;
    runtime::UnobservedErrorHandler previous_;
};

} // namespace corvane::test
