/*
 * Each accessor looks in the descriptor's variant for its one kind of value and answers 0, null or
 * none for any other kind, so nothing is converted between kinds.
 */
#include "platform/ScriptRunner.h"

#include <limits>

namespace corvane::platform {

std::int64_t ScriptDescriptor::numberOfItems() const {
    const auto* items = std::get_if<List>(&value_);
    return items ? static_cast<std::int64_t>(items->size()) : 0;
}

const ScriptDescriptor* ScriptDescriptor::item(std::int64_t index) const {
    const auto* items = std::get_if<List>(&value_);
    // Items count from 1: a list of three answers indexes 1 to 3, and 0, 4 or a non-list give
    // null.
    if (!items || index < 1 || index > static_cast<std::int64_t>(items->size()))
        return nullptr;
    return &(*items)[static_cast<std::size_t>(index - 1)];
}

std::optional<std::string> ScriptDescriptor::stringValue() const {
    if (const auto* text = std::get_if<std::string>(&value_))
        return *text;
    return std::nullopt;
}

std::optional<std::int32_t> ScriptDescriptor::int32Value() const {
    const auto* number = std::get_if<std::int64_t>(&value_);
    // A value beyond 32 bits, such as 2147483648, gives none rather than a wrapped number.
    if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

} // namespace corvane::platform
