#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvane::platform {

// What a share asks for when it needs credentials.
struct PasswordRequest {
    // Identifies the request for `dismiss`.
    std::uint64_t id = 0;
    std::string server;
    std::string share;
    // Suggestions to prefill: the user name of the share URL, the workgroup the server offered.
    std::string user;
    std::string domain;
    // The server lets a guest in without a password.
    bool anonymousAllowed = false;
    // The password can be kept in the user's keyring.
    bool savingSupported = false;
    // The last answer to this mount was refused: the dialog says so.
    bool previousAttemptFailed = false;
};

// The user's answer. The password is held only until it is handed to the mount.
struct PasswordAnswer {
    std::string user;
    std::string domain;
    std::string password;
    // Keep the password in the keyring for later silent mounts.
    bool remember = false;
    // Connect as a guest: user, domain and password are not used.
    bool guest = false;
};

// The app's own password dialog for share mounts. Called on the main thread; the reply comes on the
// main thread, once, whenever the user answers (none for Cancel).
class PasswordDialog {
  public:
    using Reply = std::function<void(std::optional<PasswordAnswer>)>;

    virtual ~PasswordDialog() = default;
    virtual void ask(const PasswordRequest& request, Reply reply) = 0;
    // Takes down the dialog of a request that is no longer wanted (its mount ended); its reply is then
    // never called.
    virtual void dismiss(std::uint64_t requestId) = 0;
};

} // namespace corvane::platform
