#include "model/MountedVolume.h"

#include "model/JsonText.h"

#include <QString>

#include <chrono>
#include <functional>
#include <limits>

namespace corvane {

namespace {

using jsontext::Json;

std::int64_t unixNanoseconds(runtime::WallTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

runtime::WallTime wallTimeFromUnixNanoseconds(std::int64_t nanoseconds) {
    return runtime::WallTime(
        std::chrono::duration_cast<runtime::WallTime::duration>(std::chrono::nanoseconds(nanoseconds)));
}

void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// 0 and -0 are equal, so they must hash alike; a NaN equals nothing, so its hash does not matter.
std::size_t hashDouble(double value) {
    return std::hash<double>()(value == 0 ? 0.0 : value);
}

template <class T, class Hash> std::size_t hashOptional(const std::optional<T>& value, Hash hash) {
    std::size_t seed = value.has_value();
    if (value)
        combine(seed, hash(*value));
    return seed;
}

// ---- Encoding ----

bool writePosition(jsontext::Writer& w, const DesktopPosition& position) {
    w.beginObject();
    w.key("x");
    if (!w.number(position.x))
        return false;
    w.key("y");
    if (!w.number(position.y))
        return false;
    if (position.screenBounds) {
        const auto& b = *position.screenBounds;
        w.key("screenBounds");
        w.beginObject();
        w.key("minX");
        if (!w.number(b.minX))
            return false;
        w.key("minY");
        if (!w.number(b.minY))
            return false;
        w.key("width");
        if (!w.number(b.width))
            return false;
        w.key("height");
        if (!w.number(b.height))
            return false;
        w.endObject();
    }
    w.endObject();
    return true;
}

bool writeVolume(jsontext::Writer& w, const MountedVolume& v) {
    w.beginObject();
    w.key("id");
    w.string(v.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    w.key("localPath");
    w.string(v.localPath);
    if (v.remountURL) {
        w.key("remountURL");
        w.string(v.remountURL->absoluteString());
    }
    w.key("displayName");
    w.string(v.displayName);
    w.key("isMounted");
    w.boolean(v.isMounted);
    if (v.lastPingedAt) {
        w.key("lastPingedAt");
        w.numberText(jsontext::referenceSecondsText(unixNanoseconds(*v.lastPingedAt)));
    }
    w.key("remountCount");
    w.integer(v.remountCount);
    if (v.desktopPosition) {
        w.key("desktopPosition");
        if (!writePosition(w, *v.desktopPosition))
            return false;
    }
    if (v.isExcluded) {
        w.key("isExcluded");
        w.boolean(*v.isExcluded);
    }
    w.endObject();
    return true;
}

// ---- Decoding ----

// A present, non-null value under `key`; missing and null read alike.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string quoted(const char* key) {
    return std::string("\"") + key + "\"";
}

class Decoder {
  public:
    std::string error;

    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }
    bool missing(const char* key) { return fail(quoted(key) + " is missing or null"); }

    // A UUID in its 36-character hyphenated form, letters in either case.
    static std::optional<QUuid> parseUuid(const std::string& text) {
        if (text.size() != 36)
            return std::nullopt;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
            bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (hyphenPlace ? c != '-' : !hex)
                return std::nullopt;
        }
        QUuid uuid = QUuid::fromString(QLatin1String(text.data(), static_cast<qsizetype>(text.size())));
        if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000")
            return std::nullopt;
        return uuid;
    }

    bool string(const Json& object, const char* key, std::string& out) {
        const Json* value = member(object, key);
        if (!value)
            return missing(key);
        if (!value->is_string())
            return fail(quoted(key) + " is not a string");
        out = value->get<std::string>();
        return true;
    }

    bool boolean(const Json& value, const char* key, bool& out) {
        if (!value.is_boolean())
            return fail(quoted(key) + " is not a Boolean");
        out = value.get<bool>();
        return true;
    }

    bool number(const Json& object, const char* key, double& out) {
        const Json* value = member(object, key);
        if (!value)
            return missing(key);
        if (!jsontext::isNumber(*value))
            return fail(quoted(key) + " is not a number");
        auto d = jsontext::toDouble(*value);
        if (!d)
            return fail(quoted(key) + " is out of range");
        out = *d;
        return true;
    }

    bool position(const Json& value, DesktopPosition& out) {
        if (!value.is_object())
            return fail(quoted("desktopPosition") + " is not an object");
        if (!number(value, "x", out.x) || !number(value, "y", out.y))
            return false;
        if (const Json* bounds = member(value, "screenBounds")) {
            if (!bounds->is_object())
                return fail(quoted("screenBounds") + " is not an object");
            DesktopPosition::ScreenBounds b;
            if (!number(*bounds, "minX", b.minX) || !number(*bounds, "minY", b.minY) ||
                !number(*bounds, "width", b.width) || !number(*bounds, "height", b.height))
                return false;
            out.screenBounds = b;
        }
        return true;
    }

    bool volume(const Json& value, MountedVolume& out) {
        if (!value.is_object())
            return fail("not an object");

        std::string idText;
        if (!string(value, "id", idText))
            return false;
        auto id = parseUuid(idText);
        if (!id)
            return fail(quoted("id") + " is not a UUID");
        out.id = *id;

        if (!string(value, "localPath", out.localPath))
            return false;

        if (const Json* url = member(value, "remountURL")) {
            if (!url->is_string())
                return fail(quoted("remountURL") + " is not a string");
            out.remountURL = Url::parse(url->get_ref<const std::string&>());
            if (!out.remountURL)
                return fail(quoted("remountURL") + " is not a URL");
        }

        if (!string(value, "displayName", out.displayName))
            return false;

        const Json* mounted = member(value, "isMounted");
        if (!mounted)
            return missing("isMounted");
        if (!boolean(*mounted, "isMounted", out.isMounted))
            return false;

        if (const Json* pinged = member(value, "lastPingedAt")) {
            auto nanoseconds = jsontext::referenceSecondsToUnixNanoseconds(*pinged);
            if (!nanoseconds)
                return fail(quoted("lastPingedAt") + " is not a number");
            out.lastPingedAt = wallTimeFromUnixNanoseconds(*nanoseconds);
        }

        const Json* count = member(value, "remountCount");
        if (!count)
            return missing("remountCount");
        if (!jsontext::isNumber(*count))
            return fail(quoted("remountCount") + " is not a number");
        auto remountCount = jsontext::toInt64(*count);
        if (!remountCount)
            return fail(quoted("remountCount") + " is not a 64-bit integer");
        out.remountCount = *remountCount;

        if (const Json* position = member(value, "desktopPosition")) {
            DesktopPosition p;
            if (!this->position(*position, p))
                return false;
            out.desktopPosition = p;
        }

        if (const Json* excluded = member(value, "isExcluded")) {
            bool flag = false;
            if (!boolean(*excluded, "isExcluded", flag))
                return false;
            out.isExcluded = flag;
        }
        return true;
    }
};

void report(std::string* error, std::string message) {
    if (error)
        *error = std::move(message);
}

} // namespace

std::string MountedVolume::statusText(runtime::WallTime now) const {
    if (!isMounted)
        return "Disconnected";
    if (!lastPingedAt)
        return "Waiting for first ping\u2026";
    std::int64_t elapsed = 0;
    if (__builtin_sub_overflow(unixNanoseconds(now), unixNanoseconds(*lastPingedAt), &elapsed))
        elapsed = now > *lastPingedAt ? std::numeric_limits<std::int64_t>::max() : 0;
    // Whole seconds, cut toward zero; a ping "in the future" (the wall clock was set back) is just now.
    std::int64_t seconds = std::max<std::int64_t>(elapsed / 1'000'000'000, 0);
    if (seconds <= 59)
        return "Pinged " + std::to_string(seconds) + "s ago";
    return "Pinged " + std::to_string(seconds / 60) + "m ago";
}

std::string MountedVolume::volumeKey() const {
    return remountURL ? remountURL->absoluteString() : localPath;
}

std::size_t hashValue(const DesktopPosition::ScreenBounds& b) noexcept {
    std::size_t seed = hashDouble(b.minX);
    combine(seed, hashDouble(b.minY));
    combine(seed, hashDouble(b.width));
    combine(seed, hashDouble(b.height));
    return seed;
}

std::size_t hashValue(const DesktopPosition& p) noexcept {
    std::size_t seed = hashDouble(p.x);
    combine(seed, hashDouble(p.y));
    combine(seed, hashOptional(p.screenBounds, [](const auto& b) { return hashValue(b); }));
    return seed;
}

std::size_t hashValue(const MountedVolume& v) noexcept {
    std::size_t seed = qHash(v.id);
    combine(seed, std::hash<std::string>()(v.localPath));
    combine(seed, hashOptional(v.remountURL, std::hash<Url>()));
    combine(seed, std::hash<std::string>()(v.displayName));
    combine(seed, std::hash<bool>()(v.isMounted));
    combine(seed, hashOptional(v.lastPingedAt, [](runtime::WallTime t) {
                return std::hash<std::int64_t>()(unixNanoseconds(t));
            }));
    combine(seed, std::hash<std::int64_t>()(v.remountCount));
    combine(seed, hashOptional(v.desktopPosition, [](const auto& p) { return hashValue(p); }));
    combine(seed, hashOptional(v.isExcluded, std::hash<bool>()));
    return seed;
}

std::optional<std::string> encodeJson(const MountedVolume& volume) {
    jsontext::Writer w;
    if (!writeVolume(w, volume))
        return std::nullopt;
    return w.take();
}

std::optional<std::string> encodeJsonArray(std::span<const MountedVolume> volumes) {
    jsontext::Writer w;
    w.beginArray();
    for (const auto& volume : volumes)
        if (!writeVolume(w, volume))
            return std::nullopt;
    w.endArray();
    return w.take();
}

std::optional<MountedVolume> decodeMountedVolume(std::string_view json, std::string* error) {
    std::string parseError;
    auto document = jsontext::parse(json, &parseError);
    if (!document) {
        report(error, "not JSON: " + parseError);
        return std::nullopt;
    }
    Decoder decoder;
    MountedVolume volume;
    if (!decoder.volume(*document, volume)) {
        report(error, decoder.error);
        return std::nullopt;
    }
    return volume;
}

std::optional<std::vector<MountedVolume>> decodeMountedVolumes(std::string_view json, std::string* error) {
    std::string parseError;
    auto document = jsontext::parse(json, &parseError);
    if (!document) {
        report(error, "not JSON: " + parseError);
        return std::nullopt;
    }
    if (!document->is_array()) {
        report(error, "not an array");
        return std::nullopt;
    }
    std::vector<MountedVolume> volumes;
    volumes.reserve(document->size());
    std::size_t index = 0;
    for (const auto& element : *document) {
        Decoder decoder;
        MountedVolume volume;
        if (!decoder.volume(element, volume)) {
            report(error, "record " + std::to_string(index) + ": " + decoder.error);
            return std::nullopt;
        }
        volumes.push_back(std::move(volume));
        ++index;
    }
    return volumes;
}

} // namespace corvane
