/*
 * Compares dotted app versions, maps severities to and from their words, decides whether a notice
 * applies, and reads or writes a notice as JSON. decode parses the text under the nesting limit
 * and hands the document to Decoder, which fills an Announcement one key at a time and stops at
 * the first problem. encode writes the same keys back, leaving out absent ones. isActive relies on
 * compareVersion, which relies on versionPieces.
 */
#include "announcements/Announcement.h"

#include "announcements/InternetDateTime.h"
#include "model/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace corvane {

namespace {

using jsontext::inQuotes;
using jsontext::Json;

// Splits on '.', drops empty pieces, and turns each remaining piece into a number, or 0 when it is
// not plain. For example "1..2." reads the pieces "1", "", "2" and "", giving [1, 2]; an empty
// string gives [].
std::vector<std::int64_t> versionPieces(std::string_view version) {
    std::vector<std::int64_t> pieces;
    std::size_t start = 0;
    // The `<=` lets the piece after the last dot be read, and min clamps find's npos to the end,
    // so "3" alone yields [3].
    while (start <= version.size()) {
        std::size_t end = std::min(version.find('.', start), version.size());
        std::string_view piece = version.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        // An optional sign, then digits only; from_chars alone would also take "-" but not "+", and
        // would stop quietly at the first non-digit.
        std::string_view digits = piece;
        if (digits.front() == '+' || digits.front() == '-')
            digits.remove_prefix(1);
        bool plain = !digits.empty() &&
                     std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        std::int64_t number = 0;
        if (plain) {
            // from_chars refuses a leading '+', so it parses only the digits; a '-' stays and is
            // parsed, so "-3" gives -3.
            std::string_view parsed = piece.front() == '+' ? digits : piece;
            auto [ptr, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), number);
            // A value out of the 64-bit range reports an error here and counts as 0.
            if (ec != std::errc() || ptr != parsed.data() + parsed.size())
                number = 0;
        }
        pieces.push_back(number);
    }
    return pieces;
}

} // namespace

std::string_view toString(Announcement::Severity severity) {
    switch (severity) {
    case Announcement::Severity::info:
        return "info";
    case Announcement::Severity::warning:
        return "warning";
    case Announcement::Severity::critical:
        return "critical";
    }
    // Reached only for a value outside the three enumerators.
    return "info";
}

std::optional<Announcement::Severity> severityFromString(std::string_view text) {
    for (auto severity :
         {Announcement::Severity::info, Announcement::Severity::warning, Announcement::Severity::critical})
        if (text == toString(severity))
            return severity;
    return std::nullopt;
}

// A shorter list is padded with 0, so "1.2" equals "1.2.0". Pieces compare as numbers, not text,
// so "1.10" vs "1.9" compares 10 with 9 and gives 1.
int compareVersion(std::string_view a, std::string_view b) {
    auto left = versionPieces(a);
    auto right = versionPieces(b);
    std::size_t count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t x = i < left.size() ? left[i] : 0;
        std::int64_t y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::string appVersion(const platform::Bundle& bundle) {
    return bundle.infoString("CFBundleShortVersionString").value_or("0");
}

// An app version below the minimum gives -1, and one above the maximum gives 1; an equal version
// passes both limits.
bool Announcement::isActive(std::string_view appVersion, runtime::WallTime now) const {
    if (expiresAt && *expiresAt <= now)
        return false;
    if (minAppVersion && compareVersion(appVersion, *minAppVersion) == -1)
        return false;
    if (maxAppVersion && compareVersion(appVersion, *maxAppVersion) == 1)
        return false;
    return true;
}

namespace {

class Decoder : public jsontext::FieldReader {
  public:
    // Required keys are read first, then severity is checked against the exact words, then the
    // optional ones. Each step returns false at the first problem, so `out` may be left partly
    // filled.
    bool notice(const Json& document, Announcement& out) {
        if (!document.is_object())
            return fail("Expected a JSON object for the announcement");
        std::string severity;
        if (!string(document, "id", out.id) || !string(document, "message", out.message) ||
            !string(document, "severity", severity))
            return false;
        auto parsedSeverity = severityFromString(severity);
        if (!parsedSeverity)
            return fail("Unknown severity " + inQuotes(severity));
        out.severity = *parsedSeverity;
        if (!optionalString(document, "minAppVersion", out.minAppVersion) ||
            !optionalString(document, "maxAppVersion", out.maxAppVersion))
            return false;

        std::optional<std::string> text;
        if (!optionalString(document, "expiresAt", text))
            return false;
        if (text) {
            out.expiresAt = parseInternetDateTime(*text);
            if (!out.expiresAt)
                return fail("Invalid date-time " + inQuotes(*text) + " for key \"expiresAt\"");
        }
        // The link text must pass withoutNul before Url::parse sees it.
        if (!optionalString(document, "link", text) || (text && !withoutNul("link", *text)))
            return false;
        if (text) {
            out.link = Url::parse(*text);
            if (!out.link)
                return fail("Invalid URL " + inQuotes(*text) + " for key \"link\"");
        }
        return true;
    }
};

} // namespace

// Every return carries either a notice with an empty error, or no notice with an error message.
Announcement::Decoding Announcement::decode(std::string_view json) {
    // Whatever the feed sends ends here as a result: no exception of the JSON library leaves.
    try {
        std::string parseError;
        auto document = jsontext::parse(json, &parseError, nestingLimit);
        if (!document)
            return {std::nullopt, "The data is not valid JSON: " + parseError};
        Decoder decoder;
        Announcement notice;
        if (!decoder.notice(*document, notice))
            return {std::nullopt, decoder.error()};
        return {std::move(notice), {}};
    } catch (const Json::exception& e) {
        return {std::nullopt,
                "The data is not valid JSON: unreadable document (error " + std::to_string(e.id) + ")"};
    }
}

std::string Announcement::encode() const {
    Json document = Json::object();
    document["id"] = id;
    document["message"] = message;
    document["severity"] = std::string(toString(severity));
    if (minAppVersion)
        document["minAppVersion"] = *minAppVersion;
    if (maxAppVersion)
        document["maxAppVersion"] = *maxAppVersion;
    if (expiresAt)
        document["expiresAt"] = formatInternetDateTime(*expiresAt);
    if (link)
        document["link"] = link->absoluteString();
    // An indent of -1 gives compact output with no ensure_ascii escaping; invalid UTF-8 is
    // replaced instead of throwing.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace corvane
