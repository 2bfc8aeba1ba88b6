#include "announcements/Announcement.h"

#include "announcements/InternetDateTime.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace corvane {

namespace {

using Json = nlohmann::json;

// A decoding failure with the reason that ends up in the log.
struct DecodeFailure {
    std::string reason;
};

std::string inQuotes(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

const Json* present(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string requiredString(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value)
        throw DecodeFailure{"No value for required key " + inQuotes(key)};
    if (!value->is_string())
        throw DecodeFailure{"Expected a string for key " + inQuotes(key)};
    return value->get<std::string>();
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw DecodeFailure{"Expected a string for key " + inQuotes(key)};
    return value->get<std::string>();
}

std::vector<std::int64_t> versionPieces(std::string_view version) {
    std::vector<std::int64_t> pieces;
    std::size_t start = 0;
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
            std::string_view parsed = piece.front() == '+' ? digits : piece;
            auto [ptr, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), number);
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
    return "info";
}

std::optional<Announcement::Severity> severityFromString(std::string_view text) {
    for (auto severity :
         {Announcement::Severity::info, Announcement::Severity::warning, Announcement::Severity::critical})
        if (text == toString(severity))
            return severity;
    return std::nullopt;
}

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

bool Announcement::isActive(std::string_view appVersion, runtime::WallTime now) const {
    if (expiresAt && *expiresAt <= now)
        return false;
    if (minAppVersion && compareVersion(appVersion, *minAppVersion) == -1)
        return false;
    if (maxAppVersion && compareVersion(appVersion, *maxAppVersion) == 1)
        return false;
    return true;
}

Announcement::Decoding Announcement::decode(std::string_view json) {
    Json document;
    try {
        document = Json::parse(json);
    } catch (const Json::parse_error& error) {
        return {std::nullopt, std::string("The data is not valid JSON: ") + error.what()};
    }
    if (!document.is_object())
        return {std::nullopt, "Expected a JSON object for the announcement"};
    try {
        Announcement notice;
        notice.id = requiredString(document, "id");
        notice.message = requiredString(document, "message");
        std::string severity = requiredString(document, "severity");
        auto parsedSeverity = severityFromString(severity);
        if (!parsedSeverity)
            throw DecodeFailure{"Unknown severity " + inQuotes(severity)};
        notice.severity = *parsedSeverity;
        notice.minAppVersion = optionalString(document, "minAppVersion");
        notice.maxAppVersion = optionalString(document, "maxAppVersion");
        if (auto text = optionalString(document, "expiresAt")) {
            notice.expiresAt = parseInternetDateTime(*text);
            if (!notice.expiresAt)
                throw DecodeFailure{"Invalid date-time " + inQuotes(*text) + " for key \"expiresAt\""};
        }
        if (auto text = optionalString(document, "link")) {
            notice.link = Url::parse(*text);
            if (!notice.link)
                throw DecodeFailure{"Invalid URL " + inQuotes(*text) + " for key \"link\""};
        }
        return {std::move(notice), {}};
    } catch (const DecodeFailure& failure) {
        return {std::nullopt, failure.reason};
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
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace corvane
