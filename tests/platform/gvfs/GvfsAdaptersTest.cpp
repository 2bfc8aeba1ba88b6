// The Linux adapters over GIO/GVfs and the Secret Service, against a real loopback Samba server.
#include "platform/linux/gio/GioSupport.h"

#include "gvfs/RigPlatform.h"

#include "engine/KeepAliveService.h"
#include "engine/LiveMountSystem.h"
#include "engine/MountPrimitives.h"
#include "engine/VolumeMonitor.h"
#include "platform/sim/CaptureLog.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <map>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::Rig;
using corvane::test::runOnMain;
using corvane::test::waitUntil;
using Clock = std::chrono::steady_clock;

namespace gio = corvane::platform::gio;

namespace {

constexpr std::int32_t kUserCancelled = -128;
constexpr std::int32_t kUnknown = platform::SecretServiceKeychain::errSecNotAvailable;

class GvfsAdapters : public test::RigPlatformTest {
  protected:
    void SetUp() override { SetUpOnACleanRig(3s); }
    void TearDown() override {
        continueServer();
        linux.reset();
    }

    std::int32_t mount(const std::string& url, bool allowUI) {
        platform::MountOptionDictionary open{{"UIOption", std::string(allowUI ? "AllowUI" : "NoUI")}};
        auto reply = runOnMain(main, linux->netFs.mountURL(*Url::parse(url), std::nullopt, open, {}));
        return reply ? reply->status : -1;
    }
    bool unmount(const std::string& path) {
        return runOnMain(main, linux->workspace.unmountAndEject(Url::fileURL(path, true))).value_or(false);
    }
    bool shareListed(const std::string& path) { return linux->volumes.shareAt(path).has_value(); }
    // Through FUSE, as any other program sees it (only for a server that answers).
    static bool exists(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }
    // The keychain's answer for the URL from a search that starts now: it answers from the last search
    // and starts the next, so a change in the keyring shows at a later probe.
    std::int32_t freshKeychainAnswer(const std::string& url) {
        auto query = keychainQuery(*Url::parse(url));
        if (!query)
            return 1;
        auto settled = [&] { return waitUntil([&] { return linux->keychain.searchesUnderWay() == 0; }); };
        EXPECT_TRUE(settled()) << "a search never ended";
        (void)linux->keychain.copyMatching(*query);
        EXPECT_TRUE(settled()) << "a search never ended";
        return linux->keychain.copyMatching(*query);
    }
};

TEST_F(GvfsAdapters, TheCatalogListsAMountedShareWithItsUrlFusePathAndName) {
    ASSERT_TRUE(rig.savePassword(rig.port));
    ASSERT_EQ(mount(rig.url, false), 0);
    ASSERT_TRUE(waitUntil([&] { return shareListed(rig.sharePath); }));

    auto volumes = VolumeMonitor::mountedSMBVolumes(linux->volumes);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].localPath, rig.sharePath);
    ASSERT_TRUE(volumes[0].remountURL);
    EXPECT_EQ(volumes[0].remountURL->absoluteString(), rig.url); // one form: no trailing slash
    EXPECT_EQ(volumes[0].displayName, "share");
    EXPECT_EQ(linux->volumes.volumeTypeName(Url::fileURL(rig.sharePath, true)), std::string("smbfs"));
    // The folder is real, and it is answered from the table. GIO reports the mount a moment before
    // gvfsd-fuse shows its folder (milliseconds; most of a second when FUSE's first looks into a share
    // mounted again fail), and the table never waits for the folder.
    EXPECT_TRUE(linux->fileSystem.fileExists(rig.sharePath));
    EXPECT_TRUE(waitUntil([&] { return exists(rig.sharePath); }));
    EXPECT_EQ(linux->fileSystem.mountOnName(rig.sharePath), rig.sharePath);
    EXPECT_FALSE(isReusableLeftoverFolder(linux->fileSystem, rig.sharePath));
    // Mounting it again is "already mounted".
    EXPECT_EQ(mount(rig.url, false), 17);
}

TEST_F(GvfsAdapters, MountAndUnmountEventsArriveOnTheMainThread) {
    using Name = platform::Workspace::NotificationName;
    struct Seen {
        Name name;
        std::string path;
        bool onMain;
    };
    std::vector<Seen> seen;
    QThread* mainThread = QThread::currentThread();
    for (Name name : {Name::didMount, Name::willUnmount, Name::didUnmount})
        linux->workspace.addObserver(name, [&, mainThread](const platform::Workspace::Notification& n) {
            seen.push_back(
                {n.name, n.volumeURL ? n.volumeURL->path() : "", QThread::currentThread() == mainThread});
        });

    // Another program mounts the guest share.
    auto mounted =
        runOnMain(main, linux->launcher.launchAndWait("/usr/bin/gio", {"mount", "-a", rig.pubUrl}));
    ASSERT_EQ(mounted, std::optional<std::optional<int>>(0));
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }));
    EXPECT_TRUE(shareListed(rig.pubPath));

    EXPECT_TRUE(unmount(rig.pubPath));
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 3; }));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, Name::didMount);
    EXPECT_EQ(seen[1].name, Name::willUnmount);
    EXPECT_EQ(seen[2].name, Name::didUnmount);
    for (auto& event : seen) {
        EXPECT_EQ(event.path, rig.pubPath);
        EXPECT_TRUE(event.onMain);
    }
    EXPECT_FALSE(shareListed(rig.pubPath));
    EXPECT_FALSE(linux->fileSystem.fileExists(rig.pubPath));
    // Unmounting what is not mounted fails.
    EXPECT_FALSE(unmount(rig.pubPath));
}

TEST_F(GvfsAdapters, SilentMountOutcomes) {
    log::ScopedCapture capture;
    struct Case {
        const char* what;
        std::function<void()> before;
        std::string url;
        MountResult expected;
        // The end of the mount's log line: the outcome, and GIO's own words on an error.
        std::string logged;
        std::chrono::milliseconds atMost;
        std::function<void()> after;
    };
    const std::string closedPort = "smb://" + rig.user + "@127.0.0.1:1/share";
    auto nothing = [] {};
    const Case cases[] = {
        {"no saved password", nothing, rig.url, MountResult::needsPassword(),
         "status 80, needsPassword: Password dialog cancelled", 10s, nothing},
        // GVfs asks for a password here too (the user is in the URL): the connection test tells it apart.
        {"nothing listens on the port", nothing, closedPort, MountResult::failed(0),
         "status 1030, failed(1030): Password dialog cancelled", 10s, nothing},
        // The table lists the share once GVfs's mount tracker has answered, a moment after the mount.
        {"saved password", [&] { ASSERT_TRUE(rig.savePassword(rig.port)); }, rig.url, MountResult::mounted(),
         "status 0, mounted", 10s,
         [&] {
             ASSERT_TRUE(waitUntil([&] { return shareListed(rig.sharePath); }));
             ASSERT_TRUE(unmount(rig.sharePath));
         }},
        // The server stopped answering: the mount ends at its bound (3 s), not after libsmbclient's 20 s.
        {"server stopped", [&] { rig.signalServer(SIGSTOP); }, rig.url, MountResult::cancelled(),
         "status 89, cancelled: Operation was cancelled", 6s, [&] { rig.signalServer(SIGCONT); }},
        {"server going on again", nothing, rig.url, MountResult::mounted(), "status 0, mounted", 10s,
         nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capture->clear();
        c.before();
        auto start = Clock::now();
        auto result = runOnMain(main, mountShare(linux->fileSystem, linux->netFs, *Url::parse(c.url),
                                                 std::string(rig.dir + "/home"), false));
        auto took = Clock::now() - start;
        ASSERT_TRUE(result);
        // A failure's status is GIO's error code over the base; which code is GVfs's choice.
        if (c.expected.kind() == MountResult::Kind::failed) {
            EXPECT_GE(result->status(), platform::GioNetFs::kGioStatusBase) << result->text();
        }
        EXPECT_EQ(result->kind(), c.expected.kind()) << result->text();
        EXPECT_LE(took, c.atMost);
        // GIO's words are the system's, private as paths are.
        const auto lines = capture->lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text,
                  "mount 127.0.0.1 (allowUI: false, onto leftover folder: false): " + c.logged);
        const auto colon = c.logged.find(": ");
        EXPECT_EQ(lines[0].redacted,
                  "mount 127.0.0.1 (allowUI: false, onto leftover folder: false): " +
                      (colon == std::string::npos ? c.logged : c.logged.substr(0, colon) + ": <private>"));
        c.after();
    }
    EXPECT_TRUE(dialog.requests().empty());
}

TEST_F(GvfsAdapters, InteractiveMountAnsweredByTheDialog) {
    log::ScopedCapture capture;
    const std::string password = rig.password();
    auto answer = [&](std::string pw, bool remember) {
        return platform::PasswordAnswer{rig.user, "WORKGROUP", std::move(pw), remember, false};
    };

    // Cancel.
    dialog.script(std::nullopt);
    EXPECT_EQ(mount(rig.url, true), kUserCancelled);
    EXPECT_EQ(MountResult::fromStatus(kUserCancelled), MountResult::cancelled());
    ASSERT_EQ(dialog.requests().size(), 1u);
    const auto& first = dialog.requests()[0];
    EXPECT_EQ(first.server, "127.0.0.1");
    EXPECT_EQ(first.share, "share");
    EXPECT_EQ(first.user, rig.user);
    EXPECT_EQ(first.domain, "WORKGROUP");
    EXPECT_TRUE(first.savingSupported);
    EXPECT_FALSE(first.previousAttemptFailed);

    // Wrong, then right: the second request says the first answer was refused.
    dialog.script(answer("wrong-password", false));
    dialog.script(answer(password, false));
    EXPECT_EQ(mount(rig.url, true), 0);
    ASSERT_EQ(dialog.requests().size(), 3u);
    EXPECT_FALSE(dialog.requests()[1].previousAttemptFailed);
    EXPECT_TRUE(dialog.requests()[2].previousAttemptFailed);
    EXPECT_EQ(freshKeychainAnswer(rig.url), platform::errSecItemNotFound); // not remembered
    ASSERT_TRUE(waitUntil([&] { return shareListed(rig.sharePath); }));
    ASSERT_TRUE(unmount(rig.sharePath));

    // Right, with "Remember": GVfs keeps it in the keyring, and the next silent mount uses it.
    dialog.script(answer(password, true));
    EXPECT_EQ(mount(rig.url, true), 0);
    EXPECT_EQ(dialog.requests().size(), 4u);
    EXPECT_EQ(freshKeychainAnswer(rig.url), platform::errSecSuccess);
    ASSERT_TRUE(waitUntil([&] { return shareListed(rig.sharePath); }));
    ASSERT_TRUE(unmount(rig.sharePath));
    EXPECT_EQ(mount(rig.url, false), 0);
    EXPECT_EQ(dialog.requests().size(), 4u);

    for (const auto& line : capture->lines())
        EXPECT_EQ(line.text.find(password), std::string::npos) << line.text;
}

TEST_F(GvfsAdapters, InteractiveMountAsAGuest) {
    platform::PasswordAnswer guest;
    guest.guest = true;
    dialog.script(guest);
    EXPECT_EQ(mount("smb://127.0.0.1:" + std::to_string(rig.port) + "/pub", true), 0);
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_TRUE(dialog.requests()[0].anonymousAllowed);
    EXPECT_TRUE(waitUntil([&] { return shareListed(rig.pubPath); }));
}

TEST_F(GvfsAdapters, AGuestShareMountsSilentlyAsAGuestAfterItsBackendOrItsServerEnded) {
    log::ScopedCapture capture;
    // The user connected anonymously, as a file manager does for "Connect anonymously".
    ASSERT_EQ(runOnMain(main, linux->launcher.launchAndWait("/usr/bin/gio", {"mount", "-a", rig.pubUrl})),
              std::optional<std::optional<int>>(0));
    ASSERT_TRUE(waitUntil([&] { return shareListed(rig.pubPath); }));
    const auto remountURL = linux->volumes.volumeURLForRemounting(Url::fileURL(rig.pubPath, true));
    ASSERT_TRUE(remountURL);
    ASSERT_TRUE(mountsAsGuest(*remountURL));
    struct Case {
        const char* what;
        std::function<bool()> end;
    };
    const Case cases[] = {{"its backend ended", [&] { return rig.endBackendServing(rig.pubPath); }},
                          {"its server restarted", [&] { return rig.restartServerServing(rig.pubPath); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capture->clear();
        ASSERT_TRUE(c.end());
        ASSERT_TRUE(waitUntil([&] { return !shareListed(rig.pubPath); }));
        auto result =
            runOnMain(main, mountShare(linux->fileSystem, linux->netFs, *remountURL, std::nullopt, false));
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, MountResult::mounted()) << result->text();
        EXPECT_EQ(capture->texts("Mount"),
                  std::vector<std::string>{"mount 127.0.0.1 (allowUI: false, onto "
                                           "leftover folder: false): status 0, mounted"});
        EXPECT_TRUE(waitUntil([&] { return shareListed(rig.pubPath); }));
    }
    EXPECT_TRUE(dialog.requests().empty());
}

TEST_F(GvfsAdapters, ASilentMountAsTheGuestAccountThatGvfsOffersNoGuestAccessIsNoMissingPassword) {
    // Named as the guest account, GVfs asks for a password and offers no anonymous access: the
    // refusal is a failure, never "needs a password".
    const std::string host = "127.0.0.1:" + std::to_string(rig.port);
    for (const std::string& url :
         {"smb://guest@" + host + "/pub", "smb://WORKGROUP;guest@" + host + "/pub"}) {
        SCOPED_TRACE(url);
        auto result = runOnMain(
            main, mountShare(linux->fileSystem, linux->netFs, *Url::parse(url), std::nullopt, false));
        ASSERT_TRUE(result);
        EXPECT_NE(result->kind(), MountResult::Kind::needsPassword) << result->text();
    }
    EXPECT_TRUE(dialog.requests().empty());
}

TEST_F(GvfsAdapters, KeychainQueryFindsWhatGvfsSavedAndWorksWhileLocked) {
    EXPECT_EQ(freshKeychainAnswer(rig.url), platform::errSecItemNotFound);
    ASSERT_TRUE(rig.savePassword(rig.port));
    struct Case {
        std::string url;
        std::int32_t status;
    };
    const std::string host = "127.0.0.1:" + std::to_string(rig.port);
    const Case cases[] = {
        {rig.url, platform::errSecSuccess},
        {"smb://" + rig.user + "@127.0.0.1:445/share", platform::errSecItemNotFound}, // another port
        {"smb://" + rig.user + "@127.0.0.1/share", platform::errSecSuccess},          // any port
        {"smb://someone-else@" + host + "/share", platform::errSecItemNotFound},      // another user
        {"smb://" + rig.user + "@localhost:" + std::to_string(rig.port) + "/share",   // server as written
         platform::errSecItemNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(freshKeychainAnswer(c.url), c.status);
    }
    ASSERT_TRUE(rig.lockKeyring());
    EXPECT_EQ(freshKeychainAnswer(rig.url), platform::errSecSuccess);
}

TEST_F(GvfsAdapters, KeychainFindsThePasswordGvfsSavedForAUserWithADomain) {
    // The user mounts the share under a domain and has GVfs remember the password.
    dialog.script(platform::PasswordAnswer{rig.user, rig.domain, rig.password(), true, false});
    ASSERT_EQ(mount(rig.domainUrl, true), 0);
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].domain, rig.domain);
    ASSERT_TRUE(waitUntil([&] { return shareListed(rig.domainSharePath); }));
    // GVfs keeps the domain apart from the user name, and mounts silently with what it saved.
    // (A lookup rather than a search: libsecret's items from a search, after a store earlier in the
    // process, leak a few bytes in libsecret that the leak checker reports.)
    auto saved = [&](const char* user, const char* domain) {
        gchar* password =
            secret_password_lookup_sync(SECRET_SCHEMA_COMPAT_NETWORK, nullptr, nullptr, "user", user,
                                        "domain", domain, "server", "127.0.0.1", "protocol", "smb", nullptr);
        const bool found = password != nullptr;
        secret_password_free(password);
        return found;
    };
    EXPECT_TRUE(saved(rig.user.c_str(), rig.domain.c_str()));
    EXPECT_FALSE(saved((rig.domain + ";" + rig.user).c_str(), rig.domain.c_str()));
    ASSERT_TRUE(unmount(rig.domainSharePath));
    ASSERT_EQ(mount(rig.domainUrl, false), 0);
    ASSERT_TRUE(waitUntil([&] { return shareListed(rig.domainSharePath); }));
    EXPECT_EQ(dialog.requests().size(), 1u);

    // So the keychain finds it for that URL, and answers as GVfs would look it up for the others.
    struct Case {
        std::string url;
        std::int32_t status;
    };
    const std::string host = "127.0.0.1:" + std::to_string(rig.port);
    const Case cases[] = {
        {rig.domainUrl, platform::errSecSuccess},
        {rig.url, platform::errSecSuccess},                                      // no domain: any domain
        {"smb://;" + rig.user + "@" + host + "/share", platform::errSecSuccess}, // an empty one is none
        {"smb://OTHER;" + rig.user + "@" + host + "/share", platform::errSecItemNotFound},
        {"smb://" + rig.domain + ";someone-else@" + host + "/share", platform::errSecItemNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(freshKeychainAnswer(c.url), c.status);
    }
}

TEST_F(GvfsAdapters, KeychainAnswersAtOnceWhileTheKeyringHangsAndCatchesUpOnceItAnswers) {
    ASSERT_TRUE(rig.savePassword(rig.port));
    const std::string stranger = "smb://someone-else@127.0.0.1:" + std::to_string(rig.port) + "/share";
    // A password that is missing is reported missing once the keyring has said so.
    EXPECT_EQ(freshKeychainAnswer(stranger), platform::errSecItemNotFound);

    // The keyring stops answering. Each probe answers from what it knows, at once: a query it has an
    // answer for gets that answer, a new one "not available", which no caller takes for "not saved".
    ASSERT_FALSE(rig.sessionProcesses("gnome-keyring-daemon").empty());
    rig.signalKeyring(SIGSTOP);
    const auto saved = *keychainQuery(*Url::parse(rig.url));
    const auto missing = *keychainQuery(*Url::parse(stranger));
    struct Probe {
        const platform::KeychainQuery& query;
        std::int32_t status;
    };
    const Probe probes[] = {{saved, kUnknown},
                            {missing, platform::errSecItemNotFound},
                            {saved, kUnknown},
                            {missing, platform::errSecItemNotFound},
                            {saved, kUnknown}};
    for (const auto& probe : probes) {
        const auto start = Clock::now();
        EXPECT_EQ(linux->keychain.copyMatching(probe.query), probe.status);
        EXPECT_LT(Clock::now() - start, 50ms);
        // Whatever the probe started gets going on the main thread.
        QCoreApplication::processEvents();
    }
    // Each query has one search waiting on the keyring, however often it was probed.
    EXPECT_EQ(linux->keychain.searchesUnderWay(), 2u);

    // Going on again, the keyring answers the waiting search; a later probe has the answer.
    rig.signalKeyring(SIGCONT);
    EXPECT_TRUE(waitUntil([&] { return linux->keychain.copyMatching(saved) == platform::errSecSuccess; }));
    EXPECT_EQ(linux->keychain.copyMatching(missing), platform::errSecItemNotFound);
    EXPECT_TRUE(waitUntil([&] { return linux->keychain.searchesUnderWay() == 0; }));

    // A search still waiting when the platform goes is cancelled with it; its late end touches nothing
    // of the platform (the address sanitizer watches), and a new platform's keychain answers.
    rig.signalKeyring(SIGSTOP);
    const auto other = *keychainQuery(*Url::parse("smb://third@127.0.0.1/share"));
    EXPECT_EQ(linux->keychain.copyMatching(other), kUnknown);
    QCoreApplication::processEvents();
    EXPECT_EQ(linux->keychain.searchesUnderWay(), 1u);
    const auto start = Clock::now();
    linux.reset();
    EXPECT_LT(Clock::now() - start, 1s);
    rig.signalKeyring(SIGCONT);
    SetUpPlatform(3s);
    // The cancelled search ends as the event loop turns, long before a new search can have its answer.
    EXPECT_TRUE(
        waitUntil([&] { return linux->keychain.copyMatching(other) == platform::errSecItemNotFound; }));
}

TEST_F(GvfsAdapters, KeepAliveListingSucceedsEndsAtItsBoundAndFailsAtOnceOnADeadServer) {
    ASSERT_TRUE(rig.savePassword(rig.port));
    ASSERT_EQ(mount(rig.url, false), 0);
    ASSERT_TRUE(waitUntil([&] { return shareListed(rig.sharePath); }));
    auto list = [&] { return runOnMain(main, linux->fileSystem.listDirectory(rig.sharePath)); };

    auto names = list();
    ASSERT_TRUE(names && *names);
    std::sort((*names)->begin(), (*names)->end());
    EXPECT_EQ(**names, (std::vector<std::string>{"hello.txt", "sub"}));
    // A folder in the share goes by the share's URL too; a path under GVfs's root that no share holds
    // has nothing to list.
    auto sub = runOnMain(main, linux->fileSystem.listDirectory(rig.sharePath + "/sub"));
    ASSERT_TRUE(sub && *sub);
    EXPECT_TRUE((*sub)->empty());
    auto nowhere =
        runOnMain(main, linux->fileSystem.listDirectory(rig.fuseRoot + "/smb-share:server=nowhere,share=x"));
    ASSERT_TRUE(nowhere);
    EXPECT_FALSE(*nowhere);

    // Stopped: the listing gives up at its bound (2 s); the existence test does not ask the server.
    rig.signalServer(SIGSTOP);
    auto start = Clock::now();
    names = list();
    auto took = Clock::now() - start;
    ASSERT_TRUE(names);
    EXPECT_FALSE(*names);
    EXPECT_GE(took, 2s);
    EXPECT_LE(took, 5s);
    start = Clock::now();
    EXPECT_TRUE(linux->fileSystem.fileExists(rig.sharePath));
    EXPECT_LE(Clock::now() - start, 1s);

    // Going on again, the share answers (GVfs reconnects by itself).
    rig.signalServer(SIGCONT);
    names = list();
    ASSERT_TRUE(names);
    EXPECT_TRUE(*names);

    // Killed: the listing fails at once, and the share stays listed (no unmount event comes).
    rig.signalServer(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return !rig.serverRunning(); }));
    start = Clock::now();
    names = list();
    ASSERT_TRUE(names);
    EXPECT_FALSE(*names);
    EXPECT_LE(Clock::now() - start, 1500ms);
    EXPECT_TRUE(shareListed(rig.sharePath));
}

TEST_F(GvfsAdapters, APingOfAShareThatGioSendsToAnEndedBackendAsksTheBackendServingItNow) {
    log::ScopedCapture capture;
    // A share no other test of this program uses: GIO's client keeps what it learns here for the rest of
    // the process.
    const std::string path = rig.teamPath;
    ASSERT_EQ(mount(rig.teamUrl, false), 0);
    ASSERT_TRUE(waitUntil([&] { return shareListed(path); }));
    // One synchronous call on the share: GIO's client in this process keeps the backend it was told of.
    {
        gio::Ref<GFile> file(g_file_new_for_uri(rig.teamUrl.c_str()));
        gio::Ref<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_NAME,
                                                   G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
        ASSERT_TRUE(info);
    }
    // Its backend ends, and the share is mounted again: a new backend serves it.
    const auto backend = rig.backendServing(path);
    ASSERT_TRUE(backend);
    ::kill(*backend, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !shareListed(path); }));
    ASSERT_EQ(mount(rig.teamUrl, false), 0);
    ASSERT_TRUE(waitUntil([&] { return shareListed(path); }));
    auto listing = runOnMain(main, linux->fileSystem.listDirectory(path));
    ASSERT_TRUE(listing);
    if (*listing)
        GTEST_SKIP() << "this GVfs's client lets go of an ended backend by itself";

    // Keep-alive pings the share every two seconds: each ping answers, none fails.
    auto monitor = std::make_shared<VolumeMonitor>(scheduler, linux->workspace, linux->volumes);
    ASSERT_TRUE(runOnMain(main, test::finished(monitor->start())));
    auto keepAlive = std::make_shared<KeepAliveService>(scheduler, monitor, linux->fileSystem);
    auto lost = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(runOnMain(main, test::finished(keepAlive->setManagedPaths({path}))));
    ASSERT_TRUE(runOnMain(
        main, test::finished(keepAlive->setOnConnectionLost([lost](const std::string&) { ++*lost; }))));
    ASSERT_TRUE(runOnMain(main, test::finished(keepAlive->start(2s))));
    auto pingedAt = [&]() -> std::optional<runtime::WallTime> {
        auto record = runOnMain(main, monitor->trackedVolume(path));
        if (!record || !*record)
            return std::nullopt;
        return (*record)->lastPingedAt;
    };
    std::optional<runtime::WallTime> last;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(waitUntil([&] {
            auto now = pingedAt();
            return now && (!last || *now > *last);
        }));
        last = pingedAt();
    }
    EXPECT_TRUE(
        runOnMain(main, keepAlive->failureCounts()).value_or(std::map<std::string, int>{{"?", 1}}).empty());
    EXPECT_EQ(*lost, 0);
    ASSERT_TRUE(runOnMain(main, test::finished(keepAlive->stop())));
    // Told once, however often it was asked since.
    const std::string told = "GIO still sends the calls for " + path +
                             " to an ended GVfs backend: asking the backend that serves "
                             "it now";
    auto texts = capture->texts("GVfs");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), told), 1);

    // A stopped server still fails the ping, within the listing's bound (2 s).
    rig.signalServer(SIGSTOP);
    const auto start = Clock::now();
    EXPECT_EQ(runOnMain(main, linux->fileSystem.answersListing(path)), std::optional(false));
    EXPECT_LE(Clock::now() - start, 4s);
    rig.signalServer(SIGCONT);
    EXPECT_EQ(runOnMain(main, linux->fileSystem.answersListing(path)), std::optional(true));
    monitor->finishEvents();
}

TEST_F(GvfsAdapters, ADeadGvfsDaemonIsStartedAgainAndTheShareComesBackOrIsReportedGone) {
    log::ScopedCapture capture;
    ASSERT_TRUE(rig.savePassword(rig.port));
    std::vector<std::string> unmounted;
    linux->workspace.addObserver(platform::Workspace::NotificationName::didUnmount,
                                 [&](const platform::Workspace::Notification& n) {
                                     unmounted.push_back(n.volumeURL ? n.volumeURL->path() : "");
                                 });
    const std::string left =
        "GVfs's daemon left the session bus, and the shares' folders went with it: starting it again";
    struct Case {
        const char* what;
        // gvfsd-fuse always ends with gvfsd.
        bool backendToo;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        // The share's backend lives on and registers the share again: its folder comes back.
        {"gvfsd", false, {left, "GVfs's daemon is back", "GVfs share folders back: 1"}},
        // The backend went too: GIO's monitor would list the share for ever; it is reported unmounted.
        {"gvfsd and the share's backend",
         true,
         {left, "GVfs's daemon is back",
          "GVfs share " + rig.sharePath +
              " did not come back with GVfs's daemon, its backend is gone: no longer listed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capture->clear();
        unmounted.clear();
        ASSERT_EQ(mount(rig.url, false), 0);
        ASSERT_TRUE(
            waitUntil([&] { return shareListed(rig.sharePath) && exists(rig.sharePath + "/hello.txt"); }));
        const auto daemons = rig.sessionProcesses("gvfsd");
        ASSERT_EQ(daemons.size(), 1u);
        const auto fuse = rig.sessionProcesses("gvfsd-fuse");
        ASSERT_EQ(fuse.size(), 1u);
        // The backend of the last case's mount ends a moment after its unmount.
        ASSERT_TRUE(waitUntil([&] { return rig.sessionProcesses("gvfsd-smb").size() == 1; }));
        const auto backends = rig.sessionProcesses("gvfsd-smb");

        // One after the other on this thread, before the event loop turns: the platform sees both gone.
        ::kill(daemons[0], SIGKILL);
        if (c.backendToo)
            ::kill(backends[0], SIGKILL);
        // gvfsd-fuse ends with gvfsd, and the share folders with it. (Not looked for in the folder: a look
        // while gvfsd-fuse is going can hang until its calls time out.)
        ASSERT_TRUE(waitUntil([&] {
            auto now = rig.sessionProcesses("gvfsd-fuse");
            return std::find(now.begin(), now.end(), fuse[0]) == now.end();
        }));

        // The platform notices and starts gvfsd again.
        EXPECT_TRUE(waitUntil(
            [&] {
                auto now = rig.sessionProcesses("gvfsd");
                return now.size() == 1 && now[0] != daemons[0];
            },
            20s));
        EXPECT_TRUE(waitUntil([&] { return capture->texts("GVfs").size() >= c.told.size(); }, 20s));
        EXPECT_EQ(capture->texts("GVfs"), c.told);
        for (const auto& line : capture->lines())
            EXPECT_EQ(line.redacted.find(rig.sharePath), std::string::npos) << line.redacted;
        if (c.backendToo) {
            EXPECT_FALSE(shareListed(rig.sharePath));
            EXPECT_TRUE(waitUntil([&] { return !unmounted.empty(); }));
            EXPECT_EQ(unmounted, std::vector<std::string>{rig.sharePath});
            // It mounts again, and that mount is listed, with its folder.
            EXPECT_EQ(mount(rig.url, false), 0);
            EXPECT_TRUE(waitUntil([&] { return shareListed(rig.sharePath); }));
        } else {
            EXPECT_TRUE(shareListed(rig.sharePath));
            EXPECT_TRUE(unmounted.empty());
        }
        EXPECT_TRUE(waitUntil([&] { return exists(rig.sharePath + "/hello.txt"); }, 20s));
        // The share answers through GIO (nothing in this process talked to the ended backend before, so
        // only the platform's unmount of the dropped mount cleared it from GIO's cache), and unmounts.
        auto names = runOnMain(main, linux->fileSystem.listDirectory(rig.sharePath));
        ASSERT_TRUE(names);
        EXPECT_TRUE(*names);
        EXPECT_TRUE(unmount(rig.sharePath));
        EXPECT_TRUE(waitUntil([&] { return !shareListed(rig.sharePath); }));
    }
}

TEST_F(GvfsAdapters, ForcedUnmountOfAShareOnAStoppedServerEndsWithinItsBound) {
    ASSERT_TRUE(rig.savePassword(rig.port));
    ASSERT_EQ(mount(rig.url, false), 0);
    ASSERT_EQ(runOnMain(main, linux->launcher.launchAndWait("/usr/bin/gio", {"mount", "-a", rig.pubUrl})),
              std::optional<std::optional<int>>(0));
    ASSERT_TRUE(waitUntil([&] { return shareListed(rig.sharePath) && shareListed(rig.pubPath); }));
    bool unmounted = false;
    linux->workspace.addObserver(platform::Workspace::NotificationName::didUnmount,
                                 [&](const platform::Workspace::Notification& n) {
                                     if (n.volumeURL && n.volumeURL->path() == rig.sharePath)
                                         unmounted = true;
                                 });

    rig.signalServer(SIGSTOP);
    // A ping that gave up leaves the backend busy: the normal unmount is then refused.
    auto names = runOnMain(main, linux->fileSystem.listDirectory(rig.sharePath));
    ASSERT_TRUE(names);
    EXPECT_FALSE(*names);

    // The engine's clean-up: the normal unmount, then the forced one (2 s, then the backend ends).
    LiveMountSystem system(linux->platform);
    auto start = Clock::now();
    ASSERT_TRUE(runOnMain(main, test::finished(system.cleanUpStaleMountPoint(rig.sharePath))));
    EXPECT_LE(Clock::now() - start, 10s);
    EXPECT_FALSE(shareListed(rig.sharePath));
    EXPECT_FALSE(runOnMain(main, system.fileExists(rig.sharePath)).value_or(true));
    EXPECT_TRUE(waitUntil([&] { return unmounted; }));

    // The other share of the server lives on (the FUSE root was not touched), and the share mounts again.
    EXPECT_TRUE(shareListed(rig.pubPath));
    rig.signalServer(SIGCONT);
    struct stat st {};
    EXPECT_EQ(::stat((rig.pubPath + "/pub.txt").c_str(), &st), 0);
    EXPECT_EQ(mount(rig.url, false), 0);
    EXPECT_TRUE(waitUntil([&] { return shareListed(rig.sharePath); }));
}

// A user's check for updates, from the menu or the Updates tab, reaches the composed platform's
// updater, which answers with an alert that the package manager updates the app.
TEST_F(GvfsAdapters, CheckForUpdatesShowsThePackageManagerNotice) {
    alerts.answers.push_back({});
    linux->platform.updater.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() == 1 && alerts.shown()[0].response; }));
    const platform::Alert& shown = alerts.shown()[0].alert;
    EXPECT_EQ(shown.messageText, platform::DefaultsSoftwareUpdater::kPackageManagerNotice);
    EXPECT_EQ(shown.style, platform::Alert::Style::informational);
    EXPECT_TRUE(shown.buttons.empty());
}

} // namespace

int main(int argc, char** argv) {
    return corvane::test::rigTestMain(argc, argv, CORVANE_SMB_RIG);
}
