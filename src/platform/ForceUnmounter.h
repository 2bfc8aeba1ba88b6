#pragma once

#include "runtime/Task.h"

#include <string>

namespace corvane::platform {

// Forces a volume off its mount point when a normal unmount failed (its server no longer answers, or
// something holds it busy). Returns once the attempt has ended, whatever its outcome: the caller looks
// at the path again. Nothing happens for a path that is not a volume's mount point. Called on any
// thread; suspends its caller (the work runs where the adapter puts it) and never blocks it.
class ForceUnmounter {
  public:
    virtual ~ForceUnmounter() = default;
    virtual runtime::Task<void> forceUnmount(std::string path) = 0;
};

} // namespace corvane::platform
