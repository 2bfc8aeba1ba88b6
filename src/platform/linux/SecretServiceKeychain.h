#pragma once

#include "platform/Keychain.h"

namespace corvane::platform {

// Saved SMB passwords in the Secret Service, as GVfs writes them (the network-password schema:
// server as written, user, protocol "smb", the port when the share URL names one, and the domain
// when the URL's user names one, "DOMAIN;user"). The lookup searches without unlocking and without
// loading secrets, so it never prompts and works while the keyring is locked. It blocks for one D-Bus
// round trip: call it off the main thread.
class SecretServiceKeychain final : public Keychain {
  public:
    // The status of a search that could not be made (no Secret Service, no session bus).
    static constexpr std::int32_t errSecNotAvailable = -25291;

    std::int32_t copyMatching(const KeychainQuery& query) const override;
};

} // namespace corvane::platform
