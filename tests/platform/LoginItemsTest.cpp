#include "platform/linux/XdgAutostartLoginItems.h"
#include "platform/sim/SimLoginItems.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(items.registerCalls, 2);
    EXPECT_EQ(items.unregisterCalls, 2);
}

class XdgAutostartTest : public ::testing::Test {
  protected:
    TempFolder config;
    std::filesystem::path autostart = config / "autostart";
    XdgAutostartLoginItems items{autostart, "/usr/bin/corvane"};
};

TEST_F(XdgAutostartTest, RegisteringWritesTheEntryAndUnregisteringRemovesIt) {
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(items.unregisterMainApp()); // nothing to remove is no failure

    ASSERT_TRUE(items.registerMainApp());
    EXPECT_EQ(items.entryPath(), autostart / "corvane.desktop");
    EXPECT_EQ(readAll(items.entryPath()), "[Desktop Entry]\n"
                                          "Type=Application\n"
                                          "Name=Corvane\n"
                                          "Comment=Keeps SMB shares connected\n"
                                          "Exec=/usr/bin/corvane\n"
                                          "Terminal=false\n"
                                          "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::enabled);
    EXPECT_TRUE(items.registerMainApp());
    EXPECT_EQ(config.names(), std::vector<std::string>{"autostart"});

    ASSERT_TRUE(items.unregisterMainApp());
    EXPECT_FALSE(std::filesystem::exists(items.entryPath()));
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::notRegistered);
}

TEST_F(XdgAutostartTest, AHiddenEntryIsNotEnabledAndRegisteringReplacesIt) {
    std::filesystem::create_directories(autostart);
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
    writeAll(items.entryPath(), "[Desktop Entry]\nHidden=true\n");
    ASSERT_TRUE(items.registerMainApp());
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartTest, TheExecutablePathIsQuotedAndEscapedAsTheFormatAsks) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/corvane/bin/corvane", "Exec=/opt/corvane/bin/corvane"},
        {"/opt/My Apps/corvane", "Exec=\"/opt/My Apps/corvane\""},
        {"/opt/$HOME/\"x\"", "Exec=\"/opt/\\\\$HOME/\\\\\"x\\\\\"\""},
        {"/opt/back\\slash", "Exec=\"/opt/back\\\\\\\\slash\""},
        {"/opt/100%/corvane", "Exec=/opt/100%%/corvane"},
        {"/opt/it's", "Exec=\"/opt/it's\""},
    };
    for (const auto& [executable, line] : cases) {
        SCOPED_TRACE(executable);
        XdgAutostartLoginItems quoted(autostart, executable);
        auto text = quoted.entryText();
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(std::string("\n") + line + "\n"), std::string::npos) << *text;
    }
}

TEST_F(XdgAutostartTest, FailuresAreReportedWithTheirReason) {
    XdgAutostartLoginItems multiline(autostart, "/opt/a\nb");
    auto result = multiline.registerMainApp();
    EXPECT_FALSE(result);
    EXPECT_FALSE(std::filesystem::exists(autostart));

    writeAll(config / "blocked", "a file where the folder should be");
    XdgAutostartLoginItems blocked(config / "blocked", "/usr/bin/corvane");
    auto refused = blocked.registerMainApp();
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.reason().find("create folder"), std::string::npos) << refused.reason();
    EXPECT_EQ(blocked.mainAppStatus(), LoginItemStatus::notRegistered);

    std::filesystem::create_directories(autostart / "corvane.desktop/inside");
    EXPECT_EQ(items.mainAppStatus(), LoginItemStatus::notRegistered);
    auto stuck = items.unregisterMainApp();
    EXPECT_FALSE(stuck);
    EXPECT_FALSE(stuck.reason().empty());
}

TEST(XdgAutostartFolder, IsInTheUserConfigFolder) {
    corvane::test::ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(XdgAutostartLoginItems::standardFolder(), "/srv/config/autostart");
}

} // namespace
