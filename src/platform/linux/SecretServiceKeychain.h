#pragma once

#include "platform/Keychain.h"
#include "runtime/Executor.h"

#include <cstddef>
#include <memory>

namespace corvane::platform {

// Saved SMB passwords in the Secret Service, as GVfs writes them (the network-password schema:
// server as written, user, protocol "smb", the port when the share URL names one, and the domain
// when the URL's user names one, "DOMAIN;user"). The lookup searches without unlocking and without
// loading secrets, so it never prompts and works while the keyring is locked.
//
// The app asks at every reconcile, on the main thread, and a keyring that does not answer would hold
// it for the bus's timeout (25 s) each time. So a probe never waits: it answers from the last search
// for the same attributes and starts the next one in the background, one at a time per query; the
// answer is there for a later probe. Until a search has answered, and after one failed, the answer is
// "not available", which callers take for "saved": no one is told a password is missing on a guess.
class SecretServiceKeychain final : public Keychain {
  public:
    // The answer while nothing is known: no search has answered yet, or the last one failed (no Secret
    // Service, no session bus).
    static constexpr std::int32_t errSecNotAvailable = -25291;

    // The searches start on `main`, whose event loop runs GLib's main context; their answers arrive
    // there. Build and destroy it on the main thread.
    explicit SecretServiceKeychain(runtime::Executor& main);
    // Cancels the searches still under way.
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    // Any thread.
    std::int32_t copyMatching(const KeychainQuery& query) const override;
    // Searches started that have not answered yet.
    std::size_t searchesUnderWay() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace corvane::platform
