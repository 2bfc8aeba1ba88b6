#include "desktop/DSStoreService.h"
#include "desktop/DesktopLog.h"
#include "platform/PropertyListBounds.h"

#include <plist/plist.h>

#include <memory>
#include <variant>

namespace corvane::DSStoreService {

namespace detail {
const log::Logger& logger() {
    static const log::Logger instance{"DesktopPosition"};
    return instance;
}
} // namespace detail

const std::string_view kReadScript = "tell application \"Finder\"\n"
                                     "    set iconNames to name of items of desktop\n"
                                     "    set iconPositions to desktop position of items of desktop\n"
                                     "    copy the bounds of the desktop's window to screenBounds\n"
                                     "    return {iconNames, iconPositions, screenBounds}\n"
                                     "end tell";

std::optional<IconPoint> DesktopSnapshot::positionOf(const std::string& name) const {
    if (ambiguousNames.contains(name))
        return std::nullopt;
    auto it = positions.find(name);
    if (it == positions.end())
        return std::nullopt;
    return it->second;
}

std::optional<DesktopSnapshot> readSnapshot(const platform::Platform& platform) {
    auto outcome = platform.scriptRunner.execute(std::string(kReadScript), kScriptBound);
    if (std::holds_alternative<platform::ScriptNotBuilt>(outcome))
        return std::nullopt;
    if (const auto* error = std::get_if<platform::ScriptError>(&outcome)) {
        detail::logger().error("readSnapshot error: %@", error->text);
        return std::nullopt;
    }
    return parseSnapshot(std::get<platform::ScriptDescriptor>(outcome));
}

std::optional<DesktopSnapshot> parseSnapshot(const platform::ScriptDescriptor& reply) {
    // Shape: names, positions of as many items, and four bounds.
    const auto* names = reply.item(1);
    const auto* positions = reply.item(2);
    const auto* bounds = reply.item(3);
    if (reply.numberOfItems() != 3 || !names || !positions || !bounds ||
        names->numberOfItems() != positions->numberOfItems() || bounds->numberOfItems() != 4) {
        detail::logger().error("readSnapshot: unexpected descriptor shape items=%ld", reply.numberOfItems());
        return std::nullopt;
    }

    // Bounds. A value that is missing or not an integer gives no snapshot: the bounds are stored
    // with every position and decide its later rescaling.
    std::int64_t edge[4];
    for (int i = 0; i < 4; ++i) {
        const auto* item = bounds->item(i + 1);
        auto value = item ? item->int32Value() : std::nullopt;
        if (!value)
            return std::nullopt;
        edge[i] = *value;
    }
    DesktopSnapshot snapshot;
    // The differences are taken in 64 bits, where two 32-bit values never overflow.
    snapshot.screenBounds = {static_cast<double>(edge[0]), static_cast<double>(edge[1]),
                             static_cast<double>(edge[2] - edge[0]), static_cast<double>(edge[3] - edge[1])};

    // Positions. An item whose position is not a pair of integers is left out rather than stored as
    // a made-up place.
    std::set<std::string> seen;
    for (std::int64_t i = 1; i <= names->numberOfItems(); ++i) {
        const auto* nameItem = names->item(i);
        auto name = nameItem ? nameItem->stringValue() : std::nullopt;
        if (!name)
            continue;
        if (!seen.insert(*name).second)
            snapshot.ambiguousNames.insert(*name);
        const auto* point = positions->item(i);
        if (!point || point->numberOfItems() != 2)
            continue;
        const auto* xItem = point->item(1);
        const auto* yItem = point->item(2);
        auto x = xItem ? xItem->int32Value() : std::nullopt;
        auto y = yItem ? yItem->int32Value() : std::nullopt;
        if (!x || !y)
            continue;
        snapshot.positions[*name] = IconPoint{*x, *y};
    }
    return snapshot;
}

std::optional<DesktopPosition> readPosition(const platform::Platform& platform, const std::string& name) {
    auto snapshot = readSnapshot(platform);
    if (!snapshot)
        return std::nullopt;
    // A name that several items carry is not read: which icon it meant cannot be told.
    auto point = snapshot->positionOf(name);
    if (!point)
        return std::nullopt;
    return DesktopPosition{static_cast<double>(point->x), static_cast<double>(point->y),
                           snapshot->screenBounds};
}

namespace {
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

plist_t dictionaryEntry(plist_t dictionary, const char* key) {
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT)
        return nullptr;
    return plist_dict_get_item(dictionary, key);
}
} // namespace

bool isDesktopArrangementActive(const platform::Platform& platform) {
    // A regular file of bounded size only: this runs every few seconds on the main thread, and
    // whatever sits at the path must neither block it nor fill memory.
    std::string path = platform.fileSystem.homeDirectory() + "/Library/Preferences/com.apple.finder.plist";
    auto bytes = platform.fileSystem.readRegularFile(path, kPreferencesFileLimit);
    if (!bytes || bytes->empty())
        return false;
    // XML or binary, unless the parser cannot be given it safely (see PropertyListBounds.h).
    if (platform::propertyListHazard(*bytes))
        return false;
    plist_t parsed = nullptr;
    plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &parsed);
    PlistHandle root(parsed);
    // DesktopViewSettings → IconViewSettings → arrangeBy, each of its type.
    plist_t desktop = dictionaryEntry(root.get(), "DesktopViewSettings");
    plist_t iconView = dictionaryEntry(desktop, "IconViewSettings");
    plist_t arrangeBy = dictionaryEntry(iconView, "arrangeBy");
    if (!arrangeBy || plist_get_node_type(arrangeBy) != PLIST_STRING)
        return false;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(arrangeBy, &length);
    // Anything but "none", an empty text included, is an arrangement.
    return std::string_view(text ? text : "", text ? length : 0) != "none";
}

} // namespace corvane::DSStoreService
