#pragma once

#include "platform/NetFs.h"
#include "platform/PasswordDialog.h"
#include "runtime/Scheduler.h"

#include <chrono>
#include <cstdint>

namespace corvane::platform {

// SMB mounts through GVfs. GVfs takes a saved password from the Secret Service itself; a silent mount
// answers a password request with "aborted" (for a share that mounts as a guest, it takes the anonymous
// access GVfs offers instead), an interactive one ("UIOption" "AllowUI") with the app's own password
// dialog, again after a refused password. GVfs chooses the share's folder, so a requested mount
// directory is not honoured. The outcome is given in the network mount's status codes:
//   0 mounted; 17 already mounted; 80 a password is needed (the silent request was refused while the
//   server answers on its port; never for a guest); 89 our own bound passed; -128 the user cancelled
//   the dialog;
//   kGioStatusBase + GIO's error code for every other failure. GIO's message comes with every error.
class GioNetFs final : public NetFs {
  public:
    static constexpr std::int32_t kGioStatusBase = 1000;

    struct Bounds {
        // A stopped server holds a mount for 20 s before it fails.
        runtime::Duration silentMount = std::chrono::seconds(15);
        // Counted only while no password dialog is open.
        runtime::Duration interactiveMount = std::chrono::seconds(30);
        // The connection test that tells "needs a password" from "cannot reach the server".
        runtime::Duration serverProbe = std::chrono::seconds(3);
    };

    GioNetFs(runtime::Scheduler& scheduler, PasswordDialog& dialog, Bounds bounds);
    GioNetFs(runtime::Scheduler& scheduler, PasswordDialog& dialog) : GioNetFs(scheduler, dialog, Bounds{}) {}

    runtime::Task<MountReply> mountURL(Url url, std::optional<Url> mountDirectory,
                                       MountOptionDictionary openOptions,
                                       MountOptionDictionary mountOptions) override;

  private:
    runtime::Scheduler& scheduler_;
    PasswordDialog& dialog_;
    Bounds bounds_;
};

} // namespace corvane::platform
