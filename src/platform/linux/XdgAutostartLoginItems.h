#pragma once

#include "platform/LoginItems.h"

#include <filesystem>
#include <string>

namespace corvane::platform {

// Launch at login on a Linux desktop: an XDG autostart entry, "corvane.desktop" in the user's autostart
// folder. Enabled when the entry exists and is not hidden; registering writes it (atomically, replacing a
// hidden one), unregistering removes it.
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

    // The desktop entry's text for this app; none when the executable path cannot be written into one.
    std::optional<std::string> entryText() const;

  private:
    std::filesystem::path folder_;
    std::string executable_;
    std::string appName_;
};

} // namespace corvane::platform
