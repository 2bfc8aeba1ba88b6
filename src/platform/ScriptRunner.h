#pragma once

#include "runtime/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::platform {

// A script's answer (an Apple event descriptor): a list of descriptors, a text, an integer or a real
// number. Values are not coerced from one kind to another: a text is never read as a number, nor a
// number as a text.
class ScriptDescriptor {
  public:
    using List = std::vector<ScriptDescriptor>;

    static ScriptDescriptor list(List items) { return ScriptDescriptor(std::move(items)); }
    static ScriptDescriptor text(std::string value) { return ScriptDescriptor(std::move(value)); }
    static ScriptDescriptor integer(std::int64_t value) { return ScriptDescriptor(value); }
    static ScriptDescriptor real(double value) { return ScriptDescriptor(value); }

    // The number of items of a list; 0 for any other descriptor.
    std::int64_t numberOfItems() const;
    // Item `index` of a list, counting from 1; null when there is no such item.
    const ScriptDescriptor* item(std::int64_t index) const;
    // The text of a text descriptor; none for any other.
    std::optional<std::string> stringValue() const;
    // The value of an integer that fits in 32 signed bits; none for any other descriptor.
    std::optional<std::int32_t> int32Value() const;

    bool operator==(const ScriptDescriptor&) const = default;

  private:
    template <class V> explicit ScriptDescriptor(V value) : value_(std::move(value)) {}
    std::variant<List, std::string, std::int64_t, double> value_;
};

// The run reported an error; `text` is the error information as the scripting system gave it.
struct ScriptError {
    std::string text;
    bool operator==(const ScriptError&) const = default;
};

// No script object could be built from the source (there is no scripting system to build it with).
struct ScriptNotBuilt {
    bool operator==(const ScriptNotBuilt&) const = default;
};

using ScriptOutcome = std::variant<ScriptNotBuilt, ScriptError, ScriptDescriptor>;

// Runs scripts of the desktop's scripting system (AppleScript sent to Finder). `execute` blocks its
// thread for up to its bound: call it from a background executor. `canBuildScripts` is called on any
// thread and never blocks.
class ScriptRunner {
  public:
    virtual ~ScriptRunner() = default;

    // Builds a script object from `source` and runs it synchronously on the calling thread. The run
    // holds the caller for no longer than `bound`: a script that has not answered by then ends with
    // a script error, so a hung desktop never holds the caller for good.
    virtual ScriptOutcome execute(const std::string& source, runtime::Duration bound) = 0;
    // Whether this desktop has a scripting system at all. Where it has none, every run ends with
    // ScriptNotBuilt, and nothing that depends on a script needs to be started.
    virtual bool canBuildScripts() const = 0;
};

} // namespace corvane::platform
