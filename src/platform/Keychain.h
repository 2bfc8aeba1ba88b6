#pragma once

#include <cstdint>
#include <string>

namespace corvane::platform {

// A lookup of a saved internet password: the six attributes of the query.
struct KeychainQuery {
    std::string itemClass = "kSecClassInternetPassword";
    std::string server;
    std::string protocol = "kSecAttrProtocolSMB";
    std::string account;
    bool returnAttributes = true;
    std::string matchLimit = "kSecMatchLimitOne";

    friend bool operator==(const KeychainQuery&, const KeychainQuery&) = default;
};

inline constexpr std::int32_t errSecSuccess = 0;
inline constexpr std::int32_t errSecItemNotFound = -25300;

// The store of saved passwords. Only the status of a lookup is read.
class Keychain {
  public:
    virtual ~Keychain() = default;
    virtual std::int32_t copyMatching(const KeychainQuery& query) const = 0;
};

} // namespace corvane::platform
