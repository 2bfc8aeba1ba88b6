#include "engine/MountPrimitives.h"
#include "platform/sim/SimPlatform.h"
#include "support/RuntimeTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runNow;

namespace {

TEST(MountResult, MapsEveryListedStatusAndFailsTheRest) {
    struct Case {
        std::int32_t status;
        MountResult expected;
        const char* text;
    };
    const Case cases[] = {
        {0, MountResult::mounted(), "mounted"},
        {17, MountResult::mounted(), "mounted"},
        {13, MountResult::needsPassword(), "needsPassword"},
        {80, MountResult::needsPassword(), "needsPassword"},
        {-5045, MountResult::needsPassword(), "needsPassword"},
        {-5997, MountResult::needsPassword(), "needsPassword"},
        {-5999, MountResult::needsPassword(), "needsPassword"},
        {89, MountResult::cancelled(), "cancelled"},
        {-128, MountResult::cancelled(), "cancelled"},
        {2, MountResult::failed(2), "failed(2)"},
        {-6003, MountResult::failed(-6003), "failed(-6003)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(MountResult::fromStatus(c.status), c.expected);
        EXPECT_EQ(MountResult::fromStatus(c.status).text(), c.text);
    }
    EXPECT_NE(MountResult::failed(2), MountResult::failed(3));
}

TEST(KeychainQuery, UsesTheHostAsWrittenAndTheDecodedAccountButNeverTheGuest) {
    struct Case {
        const char* url;
        std::optional<std::pair<std::string, std::string>> serverAndAccount;
        std::optional<int> port = std::nullopt;
    };
    const Case cases[] = {
        {"smb://alice@nas.local/share", std::pair{"nas.local", "alice"}},
        {"smb://John%20Smith@NAS.Local/Team%20Files", std::pair{"NAS.Local", "John Smith"}},
        {"smb://Guest@nas.local/share", std::nullopt},
        {"smb://GUEST@nas.local/share", std::nullopt},
        {"smb://nas.local/share", std::nullopt},
        {"smb://@nas.local/share", std::nullopt},
        {"smb://WORKGROUP;guest@nas.local/share", std::nullopt},
        {"smb://WORKGROUP%3BGuest@nas.local/share", std::nullopt},
        {"smb://WORKGROUP;alice@nas.local/share", std::pair{"nas.local", "WORKGROUP;alice"}},
        {"smb://guesthouse@nas.local/share", std::pair{"nas.local", "guesthouse"}},
        {"smb://alice:secret@nas.local:445/share", std::pair{"nas.local", "alice"}, 445},
        {"smb://alice@127.0.0.1:4450/share", std::pair{"127.0.0.1", "alice"}, 4450},
        {"file:///Volumes/share", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url);
        auto query = keychainQuery(*url);
        ASSERT_EQ(query.has_value(), c.serverAndAccount.has_value());
        if (!query)
            continue;
        EXPECT_EQ(query->server, c.serverAndAccount->first);
        EXPECT_EQ(query->account, c.serverAndAccount->second);
        EXPECT_EQ(query->port, c.port);
        EXPECT_EQ(query->itemClass, "kSecClassInternetPassword");
        EXPECT_EQ(query->protocol, "kSecAttrProtocolSMB");
        EXPECT_TRUE(query->returnAttributes);
        EXPECT_EQ(query->matchLimit, "kSecMatchLimitOne");
    }
}

// Seven folders, one of each kind a leftover mount point can be, and whether a mount may reuse each.
class LeftoverFolder : public ::testing::Test {
  protected:
    struct Case {
        std::string path;
        bool reusable;
    };

    void SetUp() override {
        machine.addServer("nas");
        machine.addShare("nas", "Live");
        live = machine.connectNow("smb://alice@nas/Live");
        machine.addFolder("/Volumes/Empty");
        machine.addFolder("/Volumes/Theirs", sim::SimMachine::kRoot);
        machine.addFolder("/Volumes/Full");
        machine.addFile("/Volumes/Full/notes.txt");
        machine.addSymlink("/Volumes/Link", "/Volumes/Empty");
        machine.addFile("/Volumes/Plain");
    }

    std::vector<Case> cases() const {
        return {
            {"/Volumes/Empty", true},  {"/Volumes/Missing", false}, {"/Volumes/Link", false},
            {"/Volumes/Plain", false}, {"/Volumes/Theirs", false},  {live, false},
            {"/Volumes/Full", false},
        };
    }

    sim::SimPlatform world;
    sim::SimMachine& machine = world.machine;
    std::string live;
};

TEST_F(LeftoverFolder, OnlyAnEmptyFolderOfTheUserWithNothingMountedOnItIsReusable) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isReusableLeftoverFolder(machine, c.path), c.reusable);
    }
    // Folders that got as far as the listing have their permissions tightened, empty or not.
    EXPECT_EQ(machine.permissions("/Volumes/Empty"), mode_t(0700));
    EXPECT_EQ(machine.permissions("/Volumes/Full"), mode_t(0700));
    EXPECT_EQ(machine.permissions("/Volumes/Theirs"), mode_t(0755));
}

TEST_F(LeftoverFolder, TheTestThatOnlyLooksAgreesAndChangesNothing) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.path);
        const auto before = machine.permissions(c.path);
        EXPECT_EQ(looksLikeReusableLeftoverFolder(machine, c.path), c.reusable);
        EXPECT_EQ(machine.permissions(c.path), before);
    }
}

class MountShare : public ::testing::Test {
  protected:
    sim::SimPlatform world;
    sim::SimMachine& machine = world.machine;
    void SetUp() override {
        machine.addServer("nas");
        machine.addShare("nas", "Media");
        machine.savePassword("nas", "alice");
    }
    MountResult mount(std::string url, std::optional<std::string> path, bool allowUI) {
        auto handle = runtime::spawn(world.scheduler.backgroundExecutor(runtime::Priority::userInitiated),
                                     mountShare(machine, machine, *Url::parse(url), path, allowUI));
        world.scheduler.advance(1min);
        std::optional<MountResult> result;
        auto grab = [](runtime::TaskHandle<MountResult> h,
                       std::optional<MountResult>* out) -> runtime::Task<void> {
            out->emplace(co_await h.value());
        };
        runNow(world.scheduler, grab(handle, &result));
        return *result;
    }
};

TEST_F(MountShare, MountsOntoALeftoverFolderOnlyWhenItIsReusable) {
    machine.addFolder("/Volumes/Media");
    EXPECT_EQ(mount("smb://alice@nas/Media", "/Volumes/Media", false), MountResult::mounted());
    EXPECT_TRUE(machine.isMounted("/Volumes/Media"));
    const auto& call = machine.mountCalls().back();
    EXPECT_EQ(call.mountDirectory, "file:///Volumes/Media/");
    EXPECT_EQ(call.mountOptions.at("MountAtMountDir"), platform::MountOptionValue(true));
    EXPECT_EQ(call.openOptions.at("UIOption"), platform::MountOptionValue(std::string("NoUI")));
    EXPECT_EQ(world.log->texts("Mount").back(),
              "mount nas (allowUI: false, onto leftover folder: true): status 0, mounted");
}

TEST_F(MountShare, IgnoresAFolderThatIsNotReusableAndLetsTheSystemChoose) {
    machine.addFolder("/Volumes/Media");
    machine.addFile("/Volumes/Media/stale.txt");
    EXPECT_EQ(mount("smb://alice@nas/Media", "/Volumes/Media", true), MountResult::mounted());
    EXPECT_TRUE(machine.isMounted("/Volumes/Media-1"));
    const auto& call = machine.mountCalls().back();
    EXPECT_FALSE(call.mountDirectory);
    EXPECT_TRUE(call.mountOptions.empty());
    EXPECT_EQ(call.openOptions.at("UIOption"), platform::MountOptionValue(std::string("AllowUI")));
    EXPECT_EQ(world.log->texts("Mount").back(),
              "mount nas (allowUI: true, onto leftover folder: false): status 0, mounted");
}

TEST_F(MountShare, WithUserInterfaceTheSystemAsksForAMissingPassword) {
    machine.forgetPassword("nas", "alice");
    struct Case {
        sim::SimMachine::PanelAnswer answer;
        MountResult result;
        bool saved;
    };
    const Case cases[] = {
        {sim::SimMachine::PanelAnswer::enterAndSave, MountResult::mounted(), true},
        {sim::SimMachine::PanelAnswer::enterOnce, MountResult::mounted(), false},
        {sim::SimMachine::PanelAnswer::cancel, MountResult::cancelled(), false},
    };
    int panels = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.text());
        machine.panelAnswer = c.answer;
        EXPECT_EQ(mount("smb://alice@nas/Media", std::nullopt, true), c.result);
        EXPECT_EQ(machine.panelsShown(), ++panels);
        EXPECT_EQ(machine.isMounted("/Volumes/Media"), c.result == MountResult::mounted());
        EXPECT_EQ(machine.copyMatching(*keychainQuery(*Url::parse("smb://alice@nas/Media"))) ==
                      platform::errSecSuccess,
                  c.saved);
        if (machine.isMounted("/Volumes/Media"))
            machine.dropShare("/Volumes/Media");
        machine.forgetPassword("nas", "alice");
    }
    // Without user interface the system never asks.
    EXPECT_EQ(mount("smb://alice@nas/Media", std::nullopt, false), MountResult::needsPassword());
    EXPECT_EQ(machine.panelsShown(), panels);
}

TEST_F(MountShare, LogsEveryOutcomeWithItsStatusAndTheSystemsWordsAsPrivate) {
    struct Case {
        const char* what;
        std::function<void()> before;
        MountResult result;
        std::string text;
        std::string redacted;
    };
    const std::string prefix = "mount nas (allowUI: false, onto leftover folder: false): ";
    const Case cases[] = {
        {"no saved password", [&] { machine.forgetPassword("nas", "alice"); }, MountResult::needsPassword(),
         prefix + "status 80, needsPassword", prefix + "status 80, needsPassword"},
        {"server away", [&] { machine.setReachable("nas", false); }, MountResult::failed(65),
         prefix + "status 65, failed(65)", prefix + "status 65, failed(65)"},
        // The system's words may name the share or its user.
        {"server away, in the system's words",
         [&] { machine.mountFailureMessage = "Failed to mount smb://alice@nas/Media: Host is down"; },
         MountResult::failed(65),
         prefix + "status 65, failed(65): Failed to mount smb://alice@nas/Media: Host is down",
         prefix + "status 65, failed(65): <private>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world.log->clear();
        c.before();
        EXPECT_EQ(mount("smb://alice@nas/Media", std::nullopt, false), c.result);
        const auto lines = world.log->lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].category, "Mount");
        EXPECT_EQ(lines[0].level, log::Level::defaultLevel);
        EXPECT_EQ(lines[0].text, c.text);
        EXPECT_EQ(lines[0].redacted, c.redacted);
    }
    // A mount that works has nothing to say.
    machine.setReachable("nas", true);
    machine.savePassword("nas", "alice");
    world.log->clear();
    EXPECT_EQ(mount("smb://alice@nas/Media", std::nullopt, false), MountResult::mounted());
    EXPECT_EQ(world.log->texts("Mount"), std::vector<std::string>{prefix + "status 0, mounted"});
}

} // namespace
