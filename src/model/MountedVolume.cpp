/*
 * Turns MountedVolume records into their stored JSON text and back, and gives each record its
 * status line, key and hash. Encoding walks writeVolume and writePosition over one
 * jsontext::Writer and gives up at the first value that is not finite. Decoding parses once with
 * jsontext::parse and hands each object to a Decoder, a FieldReader that stops at the first
 * failing key and keeps its reason. Points in time pass between the record and jsontext as
 * nanoseconds since the Unix epoch. Each hash folds the fields in declaration order, so that it
 * agrees with the defaulted equality.
 */
#include "model/MountedVolume.h"

#include "model/JsonText.h"

#include <QString>

#include <chrono>
#include <functional>
#include <limits>

namespace corvane {

namespace {

using jsontext::Json;

// The form that jsontext's reference-seconds helpers take and give.
std::int64_t unixNanoseconds(runtime::WallTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// If WallTime's duration is coarser than nanoseconds, duration_cast cuts toward zero.
runtime::WallTime wallTimeFromUnixNanoseconds(std::int64_t nanoseconds) {
    return runtime::WallTime(
        std::chrono::duration_cast<runtime::WallTime::duration>(std::chrono::nanoseconds(nanoseconds)));
}

// Because of the shifts the result depends on the order of the values folded in, so swapping two
// fields changes the hash.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// 0 and -0 are equal, so they must hash alike; a NaN equals nothing, so its hash does not matter.
std::size_t hashDouble(double value) {
    return std::hash<double>()(value == 0 ? 0.0 : value);
}

// The seed starts at 1 when the value is present and 0 when absent, so an absent optional hashes
// apart from a present one.
template <class T, class Hash> std::size_t hashOptional(const std::optional<T>& value, Hash hash) {
    std::size_t seed = value.has_value();
    if (value)
        combine(seed, hash(*value));
    return seed;
}

// ---- Encoding ----

bool writePosition(jsontext::Writer& w, const DesktopPosition& position) {
    // On false the writer is left inside an open object; callers throw the writer away rather than
    // finish it.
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
    // Upper case is the stored form; parseUuid reads either case back.
    w.string(v.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    w.key("localPath");
    w.string(v.localPath);
    // Absent optionals are left out entirely, never written as null.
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
        // Exact decimal text, not a double: Unix nanoseconds 978307200500000000 (half a second
        // after 2001-01-01 UTC) are written as 0.5.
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

// A UUID in its 36-character hyphenated form, letters in either case.
std::optional<QUuid> parseUuid(const std::string& text) {
    // The shape is checked here, so that only the bare 36-character form passes, whatever else
    // QUuid::fromString accepts.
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
    // fromString reports failure as the null UUID, so a null result counts as an error unless the
    // text spells that UUID.
    if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return uuid;
}

class Decoder : public jsontext::FieldReader {
  public:
    // x and y are required; screenBounds may be missing or null, but when present all four of its
    // numbers are required.
    bool position(const Json& value, DesktopPosition& out) {
        if (!number(value, "x", out.x) || !number(value, "y", out.y))
            return false;
        const Json* bounds = nullptr;
        if (!optionalObject(value, "screenBounds", bounds))
            return false;
        if (bounds) {
            DesktopPosition::ScreenBounds b;
            if (!number(*bounds, "minX", b.minX) || !number(*bounds, "minY", b.minY) ||
                !number(*bounds, "width", b.width) || !number(*bounds, "height", b.height))
                return false;
            // Set only after all four bounds are read, so a partly read bounds object never
            // reaches `out`.
            out.screenBounds = b;
        }
        return true;
    }

    // Reads the keys in stored order and stops at the first failure; `out` may then be partly
    // filled, and the callers discard it.
    bool volume(const Json& value, MountedVolume& out) {
        if (!value.is_object())
            return fail("Expected a JSON object for the volume");

        std::string idText;
        if (!string(value, "id", idText))
            return false;
        auto id = parseUuid(idText);
        if (!id)
            return fail("Invalid UUID for key " + jsontext::inQuotes("id"));
        out.id = *id;

        // The path and the address end up in C calls, which would act on the part before a NUL.
        if (!string(value, "localPath", out.localPath) || !withoutNul("localPath", out.localPath))
            return false;

        std::optional<std::string> url;
        if (!optionalString(value, "remountURL", url) || (url && !withoutNul("remountURL", *url)))
            return false;
        if (url) {
            out.remountURL = Url::parse(*url);
            if (!out.remountURL)
                return fail("Invalid URL for key " + jsontext::inQuotes("remountURL"));
        }

        if (!string(value, "displayName", out.displayName) || !boolean(value, "isMounted", out.isMounted))
            return false;

        // A missing key and null both leave lastPingedAt absent; the value goes straight to the
        // exact reference-seconds conversion rather than through a double.
        if (const Json* pinged = jsontext::member(value, "lastPingedAt")) {
            auto nanoseconds = jsontext::referenceSecondsToUnixNanoseconds(*pinged);
            if (!nanoseconds)
                return fail("Expected a number for key " + jsontext::inQuotes("lastPingedAt"));
            out.lastPingedAt = wallTimeFromUnixNanoseconds(*nanoseconds);
        }

        if (!integer(value, "remountCount", out.remountCount))
            return false;

        const Json* position = nullptr;
        if (!optionalObject(value, "desktopPosition", position))
            return false;
        if (position) {
            DesktopPosition p;
            if (!this->position(*position, p))
                return false;
            out.desktopPosition = p;
        }

        // The last step's result is the result of the whole record.
        return optionalBoolean(value, "isExcluded", out.isExcluded);
    }
};

// The reason is written only when the caller passed somewhere to put it.
void report(std::string* error, std::string message) {
    if (error)
        *error = std::move(message);
}

} // namespace

// For example 59.9 seconds since the ping gives "Pinged 59s ago", and 125 seconds gives "Pinged 2m
// ago" (125 / 60 = 2).
std::string MountedVolume::statusText(runtime::WallTime now) const {
    if (!isMounted)
        return "Disconnected";
    if (!lastPingedAt)
        return "Waiting for first ping\u2026";
    std::int64_t elapsed = 0;
    // If the difference overflows, a ping far in the past counts as the longest possible wait and
    // one far in the future as zero.
    if (__builtin_sub_overflow(unixNanoseconds(now), unixNanoseconds(*lastPingedAt), &elapsed))
        elapsed = now > *lastPingedAt ? std::numeric_limits<std::int64_t>::max() : 0;
    // Whole seconds, cut toward zero; a ping "in the future" (the wall clock was set back) is just now.
    std::int64_t seconds = std::max<std::int64_t>(elapsed / 1'000'000'000, 0);
    if (seconds <= 59)
        return "Pinged " + std::to_string(seconds) + "s ago";
    return "Pinged " + std::to_string(seconds / 60) + "m ago";
}

std::string MountedVolume::volumeKey() const {
    // Remembers a volume by its URL when it has one, so that the key does not depend on where it
    // was mounted.
    return remountURL ? remountURL->absoluteString() : localPath;
}

// hashDouble treats -0 as 0, as the defaulted equality of ScreenBounds does.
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
    // Every field is folded in, in declaration order, so that equal records hash alike.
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

// None when a position or bound is not finite; the half-written text goes with the writer.
std::optional<std::string> encodeJson(const MountedVolume& volume) {
    jsontext::Writer w;
    if (!writeVolume(w, volume))
        return std::nullopt;
    return w.take();
}

std::optional<std::string> encodeJsonArray(std::span<const MountedVolume> volumes) {
    jsontext::Writer w;
    w.beginArray();
    // One record that cannot be written fails the whole array.
    for (const auto& volume : volumes)
        if (!writeVolume(w, volume))
            return std::nullopt;
    w.endArray();
    return w.take();
}

std::optional<MountedVolume> decodeMountedVolume(std::string_view json, std::string* error) {
    std::string parseError;
    // No depth limit is passed, so the parser's default applies.
    auto document = jsontext::parse(json, &parseError);
    if (!document) {
        report(error, "not JSON: " + parseError);
        return std::nullopt;
    }
    Decoder decoder;
    MountedVolume volume;
    if (!decoder.volume(*document, volume)) {
        report(error, decoder.error());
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
    // Sized by the element count; a non-array document has already been turned away above.
    volumes.reserve(document->size());
    std::size_t index = 0;
    for (const auto& element : *document) {
        // A fresh Decoder for each element, so that the reason concerns only this record; it goes
        // out as, say, "record 2: " followed by the key's failure.
        Decoder decoder;
        MountedVolume volume;
        if (!decoder.volume(element, volume)) {
            report(error, "record " + std::to_string(index) + ": " + decoder.error());
            return std::nullopt;
        }
        volumes.push_back(std::move(volume));
        ++index;
    }
    return volumes;
}

} // namespace corvane
