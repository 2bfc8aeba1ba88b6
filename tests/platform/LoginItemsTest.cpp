/*
 * Tests two login-item services. `SimLoginItems` is a simulated version with switches that make
 * registration fail and counters of calls. `XdgAutostartLoginItems` writes a desktop entry into an
 * autostart folder and reads its status back from that entry. The tests cover `Hidden` and
 * `X-GNOME-Autostart-enabled`, the quoting of `Exec` and `TryExec`, paths or names that no entry
 * can hold, writing through a linked entry, whether the program was installed, and the lines each
 * registration logs. `launchedPath` hands a written entry to GLib's desktop-entry loader and
 * launches it, to show that the desktop starts exactly the registered program.
 */
#include "platform/BuildInfo.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "platform/sim/CaptureLog.h"
#include "platform/sim/SimLoginItems.h"
#include "support/TempFolder.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

using namespace corvane::platform;
using corvane::test::readAll;
using corvane::test::TempFolder;
using corvane::test::writeAll;

namespace {

TEST(SimLoginItems, RegistrationSwitchesTheStatusUnlessMadeToFail) {
    SimLoginItems items;
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(items.registerMainApp());
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::enabled);

    // With the switch on, unregistering fails with a reason and the status stays enabled.
    items.unregistrationFails = true;
    auto refused = items.unregisterMainApp();
    EXPECT_FALSE(refused);
    EXPECT_FALSE(refused.reason().empty());
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::enabled);

    items.unregistrationFails = false;
    EXPECT_TRUE(items.unregisterMainApp());
    items.registrationFails = true;
    EXPECT_FALSE(items.registerMainApp());
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::notRegistered);
    // Failed calls are counted too. Two registrations were made (one succeeded, one failed), and
    // there were two unregistrations.
    EXPECT_EQ(items.registerCalls, 2);
    EXPECT_EQ(items.unregisterCalls, 2);
}

// The autostart folder is not created here. Registering makes it, which lets tests check when it
// exists.
class XdgAutostartTest : public ::testing::Test {
  protected:
    TempFolder config;
    std::filesystem::path autostart = config / "autostart";
    XdgAutostartLoginItems items{autostart, "/usr/bin/corvane"};
};

TEST_F(XdgAutostartTest, RegisteringWritesTheEntryAndUnregisteringRemovesIt) {
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::notRegistered);
    // With no entry present, unregistering still succeeds.
    EXPECT_TRUE(items.unregisterMainApp()); // nothing to remove is no failure

    ASSERT_TRUE(items.registerMainApp());
    EXPECT_EQ(items.entryPath(), autostart / "corvane.desktop");
    EXPECT_EQ(readAll(items.entryPath()), "[Desktop Entry]\n"
                                          "Type=Application\n"
                                          "Name=Corvane\n"
                                          "Comment=Keeps SMB shares connected\n"
                                          "Exec=/usr/bin/corvane\n"
                                          "TryExec=/usr/bin/corvane\n"
                                          "Terminal=false\n"
                                          "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::enabled);
    // Registering a second time also succeeds, and the config folder still holds nothing but the
    // autostart folder.
    EXPECT_TRUE(items.registerMainApp());
    EXPECT_EQ(config.names(), std::vector<std::string>{"autostart"});

    ASSERT_TRUE(items.unregisterMainApp());
    EXPECT_FALSE(std::filesystem::exists(items.entryPath()));
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::notRegistered);
}

TEST_F(XdgAutostartTest, AHiddenEntryIsNotEnabledAndRegisteringReplacesIt) {
    std::filesystem::create_directories(autostart);
    // Only keys in the `[Desktop Entry]` group count, and spaces around '=' are allowed. A comment
    // line and a later group's `Hidden=true` are ignored. An empty file that exists still counts
    // as enabled.
    const std::pair<const char*, LoginItemStatus> cases[] = {
        {"[Desktop Entry]\nExec=corvane\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=corvane\nHidden = true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=corvane\nHidden=false\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=corvane\nX-GNOME-Autostart-enabled=false\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=corvane\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
        {"# Hidden=true\n[Desktop Entry]\nExec=corvane\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=corvane\n[Desktop Action x]\nHidden=true\n", LoginItemStatus::enabled},
        {"", LoginItemStatus::enabled},
    };
    for (const auto& [text, status] : cases) {
        SCOPED_TRACE(text);
        writeAll(items.entryPath(), text);
        EXPECT_EQ(items.mainAppStatus(), status);
    }
    // Registering over a hidden entry rewrites it, so the program is enabled again.
    writeAll(items.entryPath(), "[Desktop Entry]\nHidden=true\n");
    ASSERT_TRUE(items.registerMainApp());
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartTest, TheExecutablePathIsQuotedAndEscapedAsTheFormatAsks) {
    // TryExec is a plain string: no quoting, no field codes, only the string escapes.
    struct Case {
        const char* executable;
        const char* exec;
        const char* tryExec;
    };
    // `Exec` quotes any path holding a space or a special character, and backslash-escapes `$`,
    // `"` and `\` inside the quotes. Each backslash is then doubled again as a string escape, so
    // `$HOME` is written `\\$HOME`. A path containing `%` is passed as the argument after `/bin/sh
    // -c "exec \"$0\""`, with each `%` written `%%`. An apostrophe only needs the quotes.
    const Case cases[] = {
        {"/opt/corvane/bin/corvane", "Exec=/opt/corvane/bin/corvane", "TryExec=/opt/corvane/bin/corvane"},
        {"/opt/My Apps/corvane", "Exec=\"/opt/My Apps/corvane\"", "TryExec=/opt/My Apps/corvane"},
        {"/opt/$HOME/\"x\"", "Exec=\"/opt/\\\\$HOME/\\\\\"x\\\\\"\"", "TryExec=/opt/$HOME/\"x\""},
        {"/opt/back\\slash", "Exec=\"/opt/back\\\\\\\\slash\"", "TryExec=/opt/back\\\\slash"},
        {"/opt/100%/corvane", "Exec=/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" /opt/100%%/corvane",
         "TryExec=/opt/100%/corvane"},
        {"/opt/100% sure/corvane", "Exec=/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" \"/opt/100%% sure/corvane\"",
         "TryExec=/opt/100% sure/corvane"},
        {"/opt/it's", "Exec=\"/opt/it's\"", "TryExec=/opt/it's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        XdgAutostartLoginItems quoted(autostart, c.executable);
        auto text = quoted.entryText();
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(std::string("\n") + c.exec + "\n"), std::string::npos) << *text;
        EXPECT_NE(text->find(std::string("\n") + c.tryExec + "\n"), std::string::npos) << *text;
    }
}

TEST_F(XdgAutostartTest, FailuresAreReportedWithTheirReason) {
    // A path with a newline is refused before anything is written, so no autostart folder appears.
    XdgAutostartLoginItems multiline(autostart, "/opt/a\nb");
    auto result = multiline.registerMainApp();
    EXPECT_FALSE(result);
    EXPECT_FALSE(std::filesystem::exists(autostart));

    // A file stands where the folder should be, so creating the folder fails, and the reason says
    // so.
    writeAll(config / "blocked", "a file where the folder should be");
    XdgAutostartLoginItems blocked(config / "blocked", "/usr/bin/corvane");
    auto refused = blocked.registerMainApp();
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.reason().find("create folder"), std::string::npos) << refused.reason();
    EXPECT_EQ(blocked.mainAppStatus(), LoginItemStatus::notRegistered);

    // A folder in the entry's place reads as not registered, and it cannot be removed as a file,
    // so unregistering fails with a reason.
    std::filesystem::create_directories(autostart / "corvane.desktop/inside");
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::notRegistered);
    auto stuck = items.unregisterMainApp();
    EXPECT_FALSE(stuck);
    EXPECT_FALSE(stuck.reason().empty());
}

// The path the desktop's launcher starts for the entry written for `executable`: the entry is read by
// GLib's desktop-entry loader and launched, and the started script writes its own path.
std::optional<std::string> launchedPath(const TempFolder& config, const std::string& executable) {
    XdgAutostartLoginItems items(config / "autostart", executable);
    if (!items.registerMainApp())
        return std::nullopt;
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(items.entryPath().c_str());
    if (!info)
        return std::nullopt;
    const std::string record = (config / "launched").string();
    // Removing the old record first means a file left by an earlier case cannot pass for this
    // launch.
    std::filesystem::remove(record);
    GAppLaunchContext* context = g_app_launch_context_new();
    g_app_launch_context_setenv(context, "CORVANE_LAUNCH_RECORD", record.c_str());
    GPid pid = 0;
    // Stores the child's pid. `G_SPAWN_DO_NOT_REAP_CHILD` keeps the child alive so that it can be
    // waited on below.
    auto started = [](GDesktopAppInfo*, GPid child, gpointer data) { *static_cast<GPid*>(data) = child; };
    GError* error = nullptr;
    gboolean launched = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, context, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, started, &pid, &error);
    g_object_unref(context);
    g_object_unref(info);
    if (!launched) {
        ADD_FAILURE() << "launch failed: " << (error ? error->message : "");
        g_clear_error(&error);
        return std::nullopt;
    }
    int status = 0;
    // Waiting ensures the script has written the record before it is read.
    waitpid(pid, &status, 0);
    return readAll(record);
}

TEST_F(XdgAutostartTest, TheDesktopsLauncherStartsExactlyTheRegisteredExecutable) {
    // Reaching for the session bus is no part of this.
    corvane::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    // Each name becomes a folder in the program's path. The names cover shell metacharacters,
    // quotes, `%` sequences that look like field codes, non-ASCII letters and a trailing
    // backslash.
    const char* names[] = {
        "plain",       "My Apps", "100%",   "100% sure", "%u",      "it's",       "say \"hi\"",
        "back\\slash", "$HOME",   "`date`", "a;b&c|d",   "<in>out", "~tilde",     "#hash",
        "(paren)",     "star*?",  "équipe", "a=b",       "%%",      "trailing\\",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::filesystem::path folder = config / "bin" / name;
        std::filesystem::create_directories(folder);
        std::filesystem::path executable = folder / "corvane";
        // The script writes `$0`, the path it was started as, into the file named by the launch
        // variable.
        writeAll(executable, "#!/bin/sh\nprintf '%s' \"$0\" > \"$CORVANE_LAUNCH_RECORD\"\n");
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        EXPECT_EQ(launchedPath(config, executable.string()), executable.string());
    }
}

TEST_F(XdgAutostartTest, AnEntryWhoseProgramIsGoneIsPassedOverByTheDesktopsLoader) {
    std::filesystem::path folder = config / "bin" / "100% sure";
    std::filesystem::create_directories(folder);
    std::filesystem::path executable = folder / "corvane";
    writeAll(executable, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    XdgAutostartLoginItems entry(autostart, executable.string());
    ASSERT_TRUE(entry.registerMainApp());
    // The entry counts as loading when GLib's loader returns an info object; the object is
    // released at once.
    const auto loads = [&] {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.entryPath().c_str());
        if (info)
            g_object_unref(info);
        return info != nullptr;
    };
    EXPECT_TRUE(loads());

    // The package is removed: the entry the user switched on stays behind, and starts nothing.
    std::filesystem::remove(executable);
    // With its program gone, or present but not executable, the entry is rejected by the loader.
    EXPECT_FALSE(loads());
    // A file that cannot be run counts as gone too.
    writeAll(executable, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(executable, std::filesystem::perms::owner_read);
    EXPECT_FALSE(loads());
}

TEST_F(XdgAutostartTest, APathThatNoEntryCanHoldFailsRegistration) {
    // Bytes that are not UTF-8, and control characters including NUL, are refused, and the reason
    // names which problem it is. The explicit length keeps the NUL inside the string.
    const std::pair<std::string, const char*> cases[] = {
        {"/opt/caf\xe9/corvane", "not UTF-8"},      {"/opt/\x80\x81/corvane", "not UTF-8"},
        {"/opt/a\nb/corvane", "control character"}, {"/opt/a\tb/corvane", "control character"},
        {"/opt/a\rb/corvane", "control character"}, {std::string("/opt/a\0b", 8), "control character"},
    };
    for (const auto& [executable, reason] : cases) {
        SCOPED_TRACE(::testing::PrintToString(executable));
        XdgAutostartLoginItems refused(autostart, executable);
        EXPECT_FALSE(refused.entryText());
        auto result = refused.registerMainApp();
        EXPECT_FALSE(result);
        EXPECT_NE(result.reason().find(reason), std::string::npos) << result.reason();
        EXPECT_FALSE(std::filesystem::exists(autostart));
        EXPECT_EQ(refused.mainAppStatus(), LoginItemStatus::notRegistered);
    }
    // A display name that is not UTF-8 is refused in the same way, and no folder is made.
    XdgAutostartLoginItems badName(autostart, "/usr/bin/corvane", XdgAutostartLoginItems::Origin::installed,
                                   "Corvane \xe9");
    EXPECT_FALSE(badName.registerMainApp());
    EXPECT_FALSE(std::filesystem::exists(autostart));
}

TEST_F(XdgAutostartTest, ALinkedEntryIsWrittenThroughAndLeftoversAreRemoved) {
    std::filesystem::create_directories(autostart);
    std::filesystem::create_directories(config / "dotfiles");
    // The entry is a relative link into another folder. Registering writes the link's target and
    // keeps the link. In that folder it removes ".corvane.desktop.Ab12Cd" but leaves
    // ".corvane.desktop.keep".
    std::filesystem::create_symlink("../dotfiles/corvane.desktop", items.entryPath());
    writeAll(config / "dotfiles/.corvane.desktop.Ab12Cd", "half a write");
    writeAll(config / "dotfiles/.corvane.desktop.keep", "not a temporary file");

    ASSERT_TRUE(items.registerMainApp());

    EXPECT_TRUE(std::filesystem::is_symlink(items.entryPath()));
    EXPECT_NE(readAll(config / "dotfiles/corvane.desktop").find("Exec=/usr/bin/corvane\n"),
              std::string::npos);
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::enabled);
    EXPECT_FALSE(std::filesystem::exists(config / "dotfiles/.corvane.desktop.Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(config / "dotfiles/.corvane.desktop.keep"));
}

// A program counts as installed only when a regular file exists at the entry path taken relative
// to the program's folder.
TEST(XdgAutostartOrigin, AProgramIsInstalledWhenTheDesktopEntryInstalledWithItIsBesideIt) {
    TempFolder root;
    const std::filesystem::path fromProgramFolder{std::string(build::kDesktopEntryFromProgramFolder)};
    // The layout the install rules make, under a prefix of the test's own.
    std::filesystem::path program = root / "prefix/bin/corvane";
    std::filesystem::create_directories(program.parent_path());
    writeAll(program, "");
    EXPECT_EQ(XdgAutostartLoginItems::originOf(program, fromProgramFolder),
              XdgAutostartLoginItems::Origin::notInstalled);
    std::filesystem::path entry = (program.parent_path() / fromProgramFolder).lexically_normal();
    // For a program in prefix/bin, the constant leads to
    // prefix/share/applications/corvane.desktop.
    EXPECT_EQ(entry, root / "prefix/share/applications/corvane.desktop");
    std::filesystem::create_directories(entry.parent_path());
    writeAll(entry, "[Desktop Entry]\n");
    EXPECT_EQ(XdgAutostartLoginItems::originOf(program, fromProgramFolder),
              XdgAutostartLoginItems::Origin::installed);

    // A build tree has the program but no entry beside it; a folder in the entry's place is no entry.
    std::filesystem::path built = root / "build/src/app/corvane";
    std::filesystem::create_directories(built.parent_path());
    writeAll(built, "");
    EXPECT_EQ(XdgAutostartLoginItems::originOf(built, fromProgramFolder),
              XdgAutostartLoginItems::Origin::notInstalled);
    // Here a folder sits where the entry should be. It does not count, so the built program stays
    // not installed.
    std::filesystem::create_directories(root / "build/src/share/applications/corvane.desktop");
    EXPECT_EQ(XdgAutostartLoginItems::originOf(built, "../share/applications/corvane.desktop"),
              XdgAutostartLoginItems::Origin::notInstalled);
}

TEST(XdgAutostartOrigin, RegisteringSaysWhetherTheEntryStartsAnInstalledProgram) {
    TempFolder config;
    corvane::log::ScopedCapture capture;
    const std::string entry = (config / "autostart/corvane.desktop").string();

    // With no origin given, registering /usr/bin/corvane logs one default-level line that treats
    // it as installed, with both paths private.
    XdgAutostartLoginItems installed(config / "autostart", "/usr/bin/corvane");
    ASSERT_TRUE(installed.registerMainApp());
    ASSERT_EQ(capture->lines().size(), 1u);
    EXPECT_EQ(capture->lines()[0].level, corvane::log::Level::defaultLevel);
    EXPECT_EQ(capture->lines()[0].text,
              "The autostart entry " + entry + " starts the installed program /usr/bin/corvane");
    EXPECT_EQ(capture->lines()[0].redacted,
              "The autostart entry <private> starts the installed program <private>");

    capture->clear();
    // An explicit `notInstalled` origin still writes the usual `Exec` line, but it logs the longer
    // warning in the LaunchAtLogin category.
    XdgAutostartLoginItems built(config / "autostart", "/home/me/corvane/build/release/src/app/corvane",
                                 XdgAutostartLoginItems::Origin::notInstalled);
    ASSERT_TRUE(built.registerMainApp());
    EXPECT_NE(readAll(config / "autostart/corvane.desktop")
                  .find("\nExec=/home/me/corvane/build/release/src/app/corvane\n"),
              std::string::npos);
    ASSERT_EQ(capture->texts("LaunchAtLogin").size(), 1u);
    EXPECT_EQ(
        capture->texts("LaunchAtLogin")[0],
        "The autostart entry " + entry +
            " starts /home/me/corvane/build/release/src/app/corvane, a program "
            "that was not installed: rebuilding, moving or deleting it leaves the entry starting nothing. "
            "For an entry that lasts, install Corvane and turn Launch at login on from the installed "
            "program");

    // Unregistering and a failed registration say nothing of where an entry points.
    capture->clear();
    // After `clear`, unregistering and a refused registration add no lines.
    ASSERT_TRUE(built.unregisterMainApp());
    XdgAutostartLoginItems multiline(config / "autostart", "/opt/a\nb");
    EXPECT_FALSE(multiline.registerMainApp());
    EXPECT_TRUE(capture->lines().empty());
}

TEST(XdgAutostartFolder, IsInTheUserConfigFolder) {
    // The autostart folder is `XDG_CONFIG_HOME` with "/autostart" appended.
    corvane::test::ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(XdgAutostartLoginItems::standardFolder(), "/srv/config/autostart");
}

} // namespace
