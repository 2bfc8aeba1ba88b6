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
    // Whether the program an entry starts was installed. One that was not (a build tree) goes when it is
    // rebuilt, moved or cleaned away, and the entry with it: registering says so in the log.
    enum class Origin { installed, notInstalled };

    // `autostartFolder` is usually standardFolder(); `executable` the absolute path of the app to start.
    XdgAutostartLoginItems(std::filesystem::path autostartFolder, std::string executable,
                           Origin origin = Origin::installed, std::string appName = "Corvane");

    // "autostart" in the user's configuration folder.
    static std::filesystem::path standardFolder();

    // Where `executable` comes from: installed when the desktop entry installed with the program is at
    // `desktopEntryFromProgramFolder` (build::kDesktopEntryFromProgramFolder) from its folder. Relative,
    // so a program installed under any prefix or staged in a package's tree counts as installed.
    static Origin originOf(const std::filesystem::path& executable,
                           const std::filesystem::path& desktopEntryFromProgramFolder);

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
    Origin origin_;
    std::string appName_;
};

} // namespace corvane::platform
