#pragma once

#include "base/Log.h"

#include <memory>
#include <string_view>

namespace corvane::log {

// The systemd journal: priority, identifier, subsystem, category and the message as fields. Private
// arguments are redacted unless `showPrivate`.
class JournalSink final : public Sink {
  public:
    explicit JournalSink(bool showPrivate = false) : showPrivate_(showPrivate) {}
    void write(const Record& record) override;

  private:
    bool showPrivate_;
};

// Where the app's log goes, from its environment: CORVANE_LOG=stderr keeps the lines on standard
// error even where a journal runs; CORVANE_LOG_PRIVATE=1 writes private arguments (paths, share and
// user names) in the clear.
struct SinkChoice {
    bool toStderr = false;
    bool showPrivate = false;
};
// The values of CORVANE_LOG and CORVANE_LOG_PRIVATE, "" when unset.
SinkChoice sinkChoiceFrom(std::string_view corvaneLog, std::string_view corvaneLogPrivate);

// The journal when one is running, otherwise lines on standard error.
std::shared_ptr<Sink> makeSystemSink(bool showPrivate = false);

// Installs the sink `choice` names. When it shows private arguments it says so once, at the default
// level, so that no one leaves the switch on without knowing.
void installSink(const SinkChoice& choice);

} // namespace corvane::log
