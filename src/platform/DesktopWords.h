#pragma once

#include <string_view>

namespace corvane::platform {

// What the views and alerts call the desktop's own tools and places, so that a text tells the user
// about what is there on their desktop. A text that names one of them reads it from here, and no text
// spells one out itself; a text that names none is the same on every desktop. Log lines are for
// developers and keep their own words.
struct DesktopWords {
    // Where the app's icon lives: in a sentence ("in the menu bar"), in a title, and the icon itself.
    std::string_view iconArea;
    std::string_view iconAreaTitle;
    std::string_view icon;
    // What the app does not have there: "Corvane has no Dock icon".
    std::string_view appIcon;
    // The file manager, and its way to connect to a server ("for example with ...").
    std::string_view fileManager;
    std::string_view connectToServer;
    // Who asks for a share's password when the user connects, in a sentence.
    std::string_view system;
    // Where passwords are saved ("isn't saved in your ...").
    std::string_view keychain;
    // The option of the password dialog that saves the password, as the dialog labels it, and how the
    // user keeps a password when the desktop's own dialog asks while connecting.
    std::string_view rememberOption;
    std::string_view rememberWhenConnecting;
    // Whether desktop icon positions are kept on this desktop; the tour explains them only then.
    bool keepsIconPositions;
};

// The desktop Finder draws (the simulated machine's).
inline constexpr DesktopWords finderDesktopWords{
    .iconArea = "menu bar",
    .iconAreaTitle = "Menu Bar",
    .icon = "menu bar icon",
    .appIcon = "Dock icon",
    .fileManager = "Finder",
    .connectToServer = "Finder ▸ Go ▸ Connect to Server",
    .system = "macOS",
    .keychain = "Keychain",
    .rememberOption = "Remember this password in my keychain",
    .rememberWhenConnecting = "turn on “Remember this password in my keychain”",
    .keepsIconPositions = true,
};

// A Linux desktop: a panel with a tray, a file manager, the login keyring of the Secret Service, and
// the app's own password dialog when the app mounts a share.
inline constexpr DesktopWords linuxDesktopWords{
    .iconArea = "panel",
    .iconAreaTitle = "Panel",
    .icon = "tray icon",
    .appIcon = "window in the task bar",
    .fileManager = "file manager",
    .connectToServer = "the file manager's Connect to Server",
    .system = "the system",
    .keychain = "login keyring",
    .rememberOption = "Remember this password",
    .rememberWhenConnecting = "choose to remember it",
    .keepsIconPositions = false,
};

} // namespace corvane::platform
