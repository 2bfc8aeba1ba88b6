#pragma once

#include "platform/Log.h"

#include <memory>

namespace corvane::log {

// The systemd journal: priority, identifier, subsystem, category and the message (private arguments
// redacted) as fields.
class JournalSink final : public Sink {
  public:
    void write(const Record& record) override;
};

// The journal when one is running, otherwise lines on standard error.
std::shared_ptr<Sink> makeSystemSink();

} // namespace corvane::log
