#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::platform {

using Data = std::vector<std::uint8_t>;
using StringArray = std::vector<std::string>;

// One stored preference value, of the kinds a property list holds.
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, Data, StringArray>;

// The user defaults: a persistent key-value store of the user's preferences. Called on any thread. A
// read never blocks; a change may write a small local file before it returns. The typed readings behave
// like Foundation's: a Boolean or number reading of whatever is stored, 0 or false when nothing is
// stored or the value does not read as one.
//
// Keys and strings are Unicode text, as in a property list: a key or string that is not UTF-8, or that
// holds a NUL character, cannot be kept exactly, so `set` refuses it (logged at error level) instead of
// storing something else.
class UserDefaults {
  public:
    virtual ~UserDefaults() = default;

    virtual std::optional<DefaultsValue> object(const std::string& key) const = 0;
    // Stores `value` under `key`, or refuses a key or value that cannot be kept exactly and leaves what
    // was stored before. Returns whether it was stored.
    bool set(const std::string& key, DefaultsValue value);
    virtual void removeObject(const std::string& key) = 0;

    // Why `key` with `value` cannot be kept exactly; none when it can.
    static std::optional<std::string> unstorableReason(std::string_view key, const DefaultsValue& value);

    // A Boolean is itself; a number is true when not 0; a string is true when, after leading white space
    // and an optional sign with zeros, it starts with Y, y, T, t or a digit 1 to 9. Anything else: false.
    bool boolForKey(const std::string& key) const;
    // A number is itself (a Boolean 1 or 0); a string is its leading decimal number, else 0.
    double doubleForKey(const std::string& key) const;
    // As doubleForKey, cut toward zero.
    std::int64_t integerForKey(const std::string& key) const;
    // A string is itself; a number is its decimal text. Anything else: none.
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<StringArray> stringArrayForKey(const std::string& key) const;

  protected:
    // Stores a key and value that `set` has found storable.
    virtual void storeObject(const std::string& key, DefaultsValue value) = 0;
};

} // namespace corvane::platform
