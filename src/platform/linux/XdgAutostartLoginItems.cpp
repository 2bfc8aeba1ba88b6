#include "platform/linux/XdgAutostartLoginItems.h"

#include "base/Log.h"
#include "base/Utf8.h"
#include "platform/linux/AtomicFile.h"
#include "platform/linux/XdgPaths.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace corvane::platform {

namespace {

const log::Logger& logger() {
    static const log::Logger instance("LaunchAtLogin");
    return instance;
}

std::string trimmed(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// One argument of an Exec key: quoted when it holds a reserved character, then escaped as a string
// value, and every "%" doubled so it is not taken for a field code. None for control characters, which
// the format cannot carry.
std::optional<std::string> execArgument(std::string_view argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
    std::string quoted;
    if (quote)
        quoted += '"';
    for (char c : argument) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c;
    }
    if (quote)
        quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '%')
            escaped += "%%";
        else
            escaped += c;
    }
    return escaped;
}

// A string value: only line breaks and backslashes need escapes.
std::string stringValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Whether the [Desktop Entry] group of `text` sets Hidden=true.
// Whether the entry is switched off: hidden, or turned off in the desktop's own autostart settings.
bool isSwitchedOff(std::istream& text) {
    std::string line;
    bool inMainGroup = false;
    while (std::getline(text, line)) {
        std::string t = trimmed(line);
        if (t.empty() || t.front() == '#')
            continue;
        if (t.front() == '[') {
            inMainGroup = t == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        auto equals = t.find('=');
        if (equals == std::string::npos)
            continue;
        auto key = trimmed(std::string_view(t).substr(0, equals));
        auto value = trimmed(std::string_view(t).substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

} // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(std::filesystem::path autostartFolder, std::string executable,
                                               Origin origin, std::string appName)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable)), origin_(origin),
      appName_(std::move(appName)) {}

XdgAutostartLoginItems::Origin
XdgAutostartLoginItems::originOf(const std::filesystem::path& executable,
                                 const std::filesystem::path& desktopEntryFromProgramFolder) {
    std::error_code ec;
    bool entry =
        std::filesystem::is_regular_file(executable.parent_path() / desktopEntryFromProgramFolder, ec);
    return entry ? Origin::installed : Origin::notInstalled;
}

std::filesystem::path XdgAutostartLoginItems::standardFolder() {
    return xdg::configHome() / "autostart";
}

std::optional<std::string> XdgAutostartLoginItems::entryText() const {
    if (unwritableReason())
        return std::nullopt;
    // GLib's loader (GNOME's session manager among others) looks for the program named first in Exec
    // before it turns "%%" back into "%", so it drops an entry whose program path holds a "%". Such a
    // path is handed to the shell as an argument instead, where the launcher does expand it.
    std::vector<std::string> arguments{executable_};
    if (executable_.find('%') != std::string::npos)
        arguments = {"/bin/sh", "-c", "exec \"$0\"", executable_};
    std::string exec;
    for (const auto& argument : arguments) {
        auto written = execArgument(argument);
        if (!written)
            return std::nullopt;
        if (!exec.empty())
            exec += ' ';
        exec += *written;
    }
    // TryExec: an entry left behind when the program goes (a removed package, a deleted build tree) is
    // passed over at login rather than started and failing.
    std::ostringstream out;
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << stringValue(appName_) << "\n"
        << "Comment=" << stringValue("Keeps SMB shares connected") << "\n"
        << "Exec=" << exec << "\n"
        << "TryExec=" << stringValue(executable_) << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    return out.str();
}

std::optional<std::string> XdgAutostartLoginItems::unwritableReason() const {
    // A desktop entry is UTF-8 text, and launchers refuse an entry whose values are not.
    if (!isValidUtf8(executable_))
        return "the executable path is not UTF-8, which a desktop entry cannot hold";
    if (!isValidUtf8(appName_))
        return "the app name is not UTF-8, which a desktop entry cannot hold";
    if (!execArgument(executable_))
        return "the executable path holds a control character, which a desktop entry's Exec key cannot hold";
    return std::nullopt;
}

LoginItemStatus XdgAutostartLoginItems::mainAppStatus() const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(entryPath(), ec))
        return LoginItemStatus::notRegistered;
    std::ifstream entry(entryPath());
    if (!entry)
        return LoginItemStatus::notRegistered;
    return isSwitchedOff(entry) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

LoginItemResult XdgAutostartLoginItems::registerMainApp() {
    if (auto reason = unwritableReason())
        return LoginItemResult::failure(*reason);
    auto text = entryText();
    std::string linkError;
    if (auto file = followLinks(entryPath(), linkError))
        removeStaleTemporaryFiles(*file);
    if (auto failure = writeFileAtomically(entryPath(), *text, 0644))
        return LoginItemResult::failure(*failure);
    if (origin_ == Origin::installed)
        logger().log("The autostart entry %{private}s starts the installed program %{private}s",
                     entryPath().string(), executable_);
    else
        logger().log("The autostart entry %{private}s starts %{private}s, a program that was not installed: "
                     "rebuilding, moving or deleting it leaves the entry starting nothing. For an entry "
                     "that lasts, install Corvane and turn Launch at login on from the installed program",
                     entryPath().string(), executable_);
    return LoginItemResult::success();
}

LoginItemResult XdgAutostartLoginItems::unregisterMainApp() {
    std::error_code ec;
    std::filesystem::remove(entryPath(), ec);
    if (ec)
        return LoginItemResult::failure("remove " + entryPath().string() + ": " + ec.message());
    return LoginItemResult::success();
}

} // namespace corvane::platform
