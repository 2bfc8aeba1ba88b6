#pragma once

#include "platform/LoginItems.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::platform {

// Launch at login on a Linux desktop: an XDG autostart entry, "corvane.desktop" in the user's autostart
// folder. Enabled when the entry exists and is not hidden; registering writes it (atomically, replacing a
// hidden one, through a link when the entry is one), unregistering removes it. The executable path is
// quoted and escaped as the format's Exec key asks, so the desktop's launcher starts exactly that file;
// a path that an entry cannot hold makes registration fail.
class XdgAutostartLoginItems final : public LoginItems {
  public:
    // `autostartFolder` is usually standardFolder(); `executable` the absolute path of the app to start.
    XdgAutostartLoginItems(std::filesystem::path autostartFolder, std::string executable,
                           std::string appName = "Corvane");

    // "autostart" in the user's configuration folder.
    static std::filesystem::path standardFolder();

    LoginItemStatus mainAppStatus() const override;
    LoginItemResult registerMainApp() override;
    LoginItemResult unregisterMainApp() override;

    std::filesystem::path entryPath() const { return folder_ / "corvane.desktop"; }

    // The desktop entry's text for this app; none when it cannot be written (unwritableReason).
    std::optional<std::string> entryText() const;
    // Why no desktop entry can start this app: an executable path or app name that is not UTF-8, or a
    // path with a control character. None when one can.
    std::optional<std::string> unwritableReason() const;

  private:
    std::filesystem::path folder_;
    std::string executable_;
    std::string appName_;
};

} // namespace corvane::platform
