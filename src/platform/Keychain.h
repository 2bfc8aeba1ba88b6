#pragma once

#include <cstdint>
#include <optional>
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
    // The port the share URL names, if any. Keychain queries leave it out; a Secret Service item that
    // GVfs saved for a share on another port records it, and a lookup without it would match any port.
    std::optional<int> port;

    friend bool operator==(const KeychainQuery&, const KeychainQuery&) = default;
};

inline constexpr std::int32_t errSecSuccess = 0;
inline constexpr std::int32_t errSecItemNotFound = -25300;

// The store of saved passwords. Only the status of a lookup is read. Called on any thread (the app asks
// on the main thread); never blocks: an adapter whose store answers slowly answers from what it last
// heard.
class Keychain {
  public:
    virtual ~Keychain() = default;
    virtual std::int32_t copyMatching(const KeychainQuery& query) const = 0;
};

} // namespace corvane::platform
