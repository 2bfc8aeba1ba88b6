#pragma once

#include "runtime/Task.h"

#include <string>

namespace corvane::platform {

// A forced unmount that is an operation of the platform rather than a program to run (where the
// system's file-system daemon, not the kernel, holds the mount). Returns once the attempt has ended,
// whatever its outcome.
class ForceUnmounter {
  public:
    virtual ~ForceUnmounter() = default;
    virtual runtime::Task<void> forceUnmount(std::string path) = 0;
};

} // namespace corvane::platform
