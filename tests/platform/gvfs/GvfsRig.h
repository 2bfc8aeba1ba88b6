#pragma once

// The tests of the GVfs adapters run against a real loopback Samba server in a private desktop
// session that tests/rig/smb-rig.sh sets up. Each test program re-runs itself inside one rig, which all
// its tests share: each test starts from a clean rig (Rig::clean); where the rig cannot run, every test
// skips with the reason.
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "runtime/Spawn.h"
#include "runtime/Task.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::test {

// Why the rig cannot run here, or none.
inline std::optional<std::string>& rigSkipReason() {
    static std::optional<std::string> reason;
    return reason;
}

inline bool onPath(const std::string& command) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (::access((dir + "/" + command).c_str(), X_OK) == 0)
            return true;
    return false;
}

inline std::optional<std::string> rigUnavailable() {
    if (::getuid() != 0)
        return "needs root: the rig makes a Unix account for Samba and runs smbd";
    for (const char* command : {"smbd", "smbpasswd", "gnome-keyring-daemon", "dbus-run-session", "gdbus",
                                "gio", "fusermount3", "ss", "setsid", "flock", "useradd"})
        if (!onPath(command))
            return std::string("missing command ") + command + " (scripts/setup --tests installs it)";
    for (const char* file : {"/usr/libexec/gvfsd", "/usr/libexec/gvfsd-smb", "/usr/libexec/gvfsd-fuse"})
        if (::access(file, X_OK) != 0)
            return std::string("missing ") + file + " (scripts/setup installs gvfs)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "no usable /dev/fuse for GVfs's share folders";
    return std::nullopt;
}

// main() of a rig test program: outside the rig, run this program again inside it (unless gtest only
// lists the tests); where that cannot be, run the tests so that they skip with the reason.
inline int rigTestMain(int argc, char** argv, const char* rigScript) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0)
            listing = true;
    if (!std::getenv("RIG_DIR") && !listing) {
        rigSkipReason() = rigUnavailable();
        if (!rigSkipReason()) {
            char self[4096];
            ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
            if (n > 0) {
                self[n] = '\0';
                std::vector<char*> args{const_cast<char*>("bash"), const_cast<char*>(rigScript), self};
                for (int i = 1; i < argc; ++i)
                    args.push_back(argv[i]);
                args.push_back(nullptr);
                ::execv("/bin/bash", args.data());
            }
            rigSkipReason() = "could not start the rig script";
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Turns the event loop until `condition` holds or `limit` passes; whether it holds.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (condition())
        return true;
    // The loop sleeps only in the event loop, so every GIO and D-Bus callback is handled as it comes; a
    // short timer looks at the condition between events, and the limit ends the wait.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    check.start(5);
    loop.exec();
    return condition();
}

// What the rig set up.
struct Rig {
    std::string dir = env("RIG_DIR");
    std::string user = env("RIG_USER");
    int port = std::atoi(env("RIG_PORT").c_str());
    std::string url = env("RIG_URL");
    std::string pubUrl = env("RIG_PUB_URL");
    std::string shareDir = env("RIG_SHARE_DIR");
    std::string fuseRoot = env("XDG_RUNTIME_DIR") + "/gvfs";
    std::string sharePath =
        fuseRoot + "/smb-share:port=" + std::to_string(port) + ",server=127.0.0.1,share=share,user=" + user;
    std::string pubPath =
        fuseRoot + "/smb-share:port=" + std::to_string(port) + ",server=127.0.0.1,share=pub";
    std::string teamUrl = env("RIG_TEAM_URL");
    std::string teamPath =
        fuseRoot + "/smb-share:port=" + std::to_string(port) + ",server=127.0.0.1,share=team";
    // The same share for the same user, named with a domain as Windows networks do. Samba takes any
    // domain for one of its own users; GVfs makes it another mount, with a folder of its own.
    std::string domain = "WORKGROUP";
    std::string domainUrl = "smb://" + domain + ";" + user + "@127.0.0.1:" + std::to_string(port) + "/share";
    std::string domainSharePath = fuseRoot + "/smb-share:domain=" + domain + ",port=" + std::to_string(port) +
                                  ",server=127.0.0.1,share=share,user=" + user;

    static std::string env(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    }
    // The share's password, read from the rig's private file.
    std::string password() const {
        std::ifstream file(env("RIG_PASSWORD_FILE"));
        std::string text;
        std::getline(file, text);
        return text;
    }
    // Saves the share's password in the keyring exactly as GVfs does when told to remember it.
    bool savePassword(std::optional<int> itemPort) const {
        GError* error = nullptr;
        std::string label = user + "@127.0.0.1";
        gboolean saved =
            itemPort ? secret_password_store_sync(SECRET_SCHEMA_COMPAT_NETWORK, SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), password().c_str(), nullptr, &error, "user",
                                                  user.c_str(), "server", "127.0.0.1", "protocol", "smb",
                                                  "port", *itemPort, "domain", "WORKGROUP", nullptr)
                     : secret_password_store_sync(SECRET_SCHEMA_COMPAT_NETWORK, SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), password().c_str(), nullptr, &error, "user",
                                                  user.c_str(), "server", "127.0.0.1", "protocol", "smb",
                                                  "domain", "WORKGROUP", nullptr);
        if (error)
            g_error_free(error);
        return saved;
    }
    // Locks the keyring's login collection (through the Secret Service itself: secret-tool hangs).
    bool lockKeyring() const {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            g_error_free(error);
            return false;
        }
        const gchar* collections[] = {"/org/freedesktop/secrets/collection/login", nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
            "Lock", g_variant_new("(^ao)", collections), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            &error);
        g_object_unref(bus);
        if (!reply) {
            g_error_free(error);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

    // smbd and its children.
    std::vector<pid_t> serverProcesses() const {
        std::vector<pid_t> pids;
        std::ifstream pidFile(env("RIG_SMBD_PIDFILE"));
        pid_t parent = 0;
        if (!(pidFile >> parent) || parent <= 1)
            return pids;
        pids.push_back(parent);
        DIR* proc = ::opendir("/proc");
        while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
            pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid == parent)
                pids.push_back(pid);
        }
        if (proc)
            ::closedir(proc);
        return pids;
    }
    void signalServer(int signal) const {
        for (pid_t pid : serverProcesses())
            ::kill(pid, signal);
    }
    // Whether smbd runs (stopped or not): a test may have ended it.
    bool serverRunning() const {
        const auto pids = serverProcesses();
        if (pids.empty())
            return false;
        std::ifstream stat("/proc/" + std::to_string(pids[0]) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
    }
    // The processes of this rig's session (rigs that run at the same time have sessions of their own)
    // that run `program`.
    static std::vector<pid_t> sessionProcesses(const std::string& program) {
        std::vector<pid_t> pids;
        const pid_t session = ::getsid(0);
        DIR* proc = ::opendir("/proc");
        while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
            pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0 || ::getsid(pid) != session)
                continue;
            std::ifstream cmdline("/proc/" + std::string(entry->d_name) + "/cmdline");
            std::string argv0;
            std::getline(cmdline, argv0, '\0');
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            auto close = line.rfind(')');
            const bool zombie =
                close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
            if (!zombie && argv0.substr(argv0.rfind('/') + 1) == program)
                pids.push_back(pid);
        }
        if (proc)
            ::closedir(proc);
        return pids;
    }
    void signalKeyring(int signal) const {
        for (pid_t pid : sessionProcesses("gnome-keyring-daemon"))
            ::kill(pid, signal);
    }
    // Connections that wait in the server's accept queue: while it is stopped, each is a client that
    // reached it and waits for an answer.
    int waitingConnections() const { return listeningSocket().value_or(0); }
    // The accept queue's length of the socket listening on the rig's port, or none when none listens.
    std::optional<int> listeningSocket() const {
        std::optional<int> waiting;
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::ifstream file(table);
            std::string line;
            std::getline(file, line); // the header
            while (std::getline(file, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues;
                if (!(fields >> slot >> local >> remote >> state >> queues))
                    continue;
                auto colon = local.rfind(':');
                auto split = queues.find(':');
                if (state != "0A" || colon == std::string::npos || split == std::string::npos)
                    continue; // listening sockets only
                if (std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                    waiting = waiting.value_or(0) + std::stoi(queues.substr(split + 1), nullptr, 16);
            }
        }
        return waiting;
    }

    // Puts the rig back as it was set up, whatever an earlier test of the program left: the server and
    // the keyring going (started again if ended), the keyring's login collection unlocked and without
    // saved passwords, GVfs's daemon running, no share mounted, no preferences file. An empty string, or what
    // could not be put back.
    std::string clean() const {
        signalServer(SIGCONT);
        signalKeyring(SIGCONT);
        if (!(serverRunning() && listeningSocket().has_value()) && !startServerAgain())
            return "the server did not start again";
        if (!unlockKeyring())
            return "the keyring's login collection could not be unlocked";
        if (!forgetPasswords())
            return "the saved passwords could not be removed";
        if (!startGvfsDaemon())
            return "GVfs's daemon did not start";
        if (!unmountEveryShare())
            return "a share stayed mounted";
        std::error_code ignored;
        std::filesystem::remove(dir + "/home/preferences.plist", ignored);
        return {};
    }

    // Unlocks the login collection if it is locked, with the keyring's own password (through
    // gnome-keyring's interface for that: the Secret Service's Unlock would prompt).
    bool unlockKeyring() const {
        const char* login = "/org/freedesktop/secrets/collection/login";
        GVariant* locked = secretsCall("org.freedesktop.DBus.Properties", login, "Get",
                                       g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
        if (!locked)
            return false;
        GVariant* value = nullptr;
        g_variant_get(locked, "(v)", &value);
        bool unlocked = !g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(locked);
        if (unlocked)
            return true;
        // A session that carries the password in plain text: it never leaves this machine's bus.
        GVariant* opened =
            secretsCall("org.freedesktop.Secret.Service", "/org/freedesktop/secrets", "OpenSession",
                        g_variant_new("(sv)", "plain", g_variant_new_string("")));
        if (!opened)
            return false;
        GVariant* output = nullptr;
        const char* session = nullptr;
        g_variant_get(opened, "(v&o)", &output, &session);
        const std::string password = env("RIG_KEYRING_PASSWORD");
        GVariant* master =
            g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
                          "text/plain");
        if (GVariant* reply = secretsCall("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                          "/org/freedesktop/secrets", "UnlockWithMasterPassword",
                                          g_variant_new("(o@(oayays))", login, master))) {
            unlocked = true;
            g_variant_unref(reply);
        }
        if (GVariant* closed = secretsCall("org.freedesktop.Secret.Session", session, "Close", nullptr))
            g_variant_unref(closed);
        g_variant_unref(output);
        g_variant_unref(opened);
        return unlocked;
    }
    // Deletes every item of the login collection: the passwords GVfs or a test saved. (Through the
    // bus rather than libsecret, whose items would then stay cached in this process.)
    static bool forgetPasswords() {
        const char* login = "/org/freedesktop/secrets/collection/login";
        GVariant* reply = secretsCall("org.freedesktop.DBus.Properties", login, "Get",
                                      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Items"));
        if (!reply)
            return false;
        GVariant* items = nullptr;
        g_variant_get(reply, "(v)", &items);
        bool all = true;
        GVariantIter iter;
        g_variant_iter_init(&iter, items);
        const char* item = nullptr;
        while (g_variant_iter_next(&iter, "&o", &item)) {
            GVariant* deleted = secretsCall("org.freedesktop.Secret.Item", item, "Delete", nullptr);
            all = all && deleted;
            if (deleted)
                g_variant_unref(deleted);
        }
        g_variant_unref(items);
        g_variant_unref(reply);
        return all;
    }
    // A call on the session bus: the reply, or null. Takes `parameters` if floating.
    static GVariant* busCall(const char* destination, const char* interface, const char* object,
                             const char* method, GVariant* parameters) {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) {
            if (parameters)
                g_variant_unref(g_variant_ref_sink(parameters));
            return nullptr;
        }
        GVariant* reply =
            g_dbus_connection_call_sync(bus, destination, object, interface, method, parameters, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        g_object_unref(bus);
        return reply;
    }
    // A call to the keyring.
    static GVariant* secretsCall(const char* interface, const char* object, const char* method,
                                 GVariant* parameters) {
        return busCall("org.freedesktop.secrets", interface, object, method, parameters);
    }
    // Starts the ended server again, on the same port, and waits until it listens; whether it does.
    bool startServerAgain() const {
        // The rig's script starts it again on SIGUSR1.
        const pid_t script = std::atoi(env("RIG_PID").c_str());
        return script > 1 && ::kill(script, SIGUSR1) == 0 &&
               waitUntil([&] { return serverRunning() && listeningSocket().has_value(); });
    }
    // Ends the GVfs backend that serves the share at `folder`; false when none does.
    static bool endBackendServing(const std::string& folder) {
        const auto backend = backendServing(folder);
        if (!backend)
            return false;
        // It may have ended by itself meanwhile (its server gone): ended either way.
        ::kill(*backend, SIGKILL);
        return true;
    }
    // The server ends, the backend of the share at `folder` with it, and the server comes back on the
    // same port; false when a step did not happen.
    bool restartServerServing(const std::string& folder) const {
        signalServer(SIGTERM);
        return waitUntil([&] { return !serverRunning(); }) && endBackendServing(folder) && startServerAgain();
    }
    // The process of the GVfs backend that serves the share at `folder` (asked of GVfs's mount tracker and
    // the bus, never of GIO's client), or none.
    static std::optional<pid_t> backendServing(const std::string& folder) {
        GVariant* mounts = busCall("org.gtk.vfs.Daemon", "org.gtk.vfs.MountTracker",
                                   "/org/gtk/vfs/mounttracker", "ListMounts2", g_variant_new("(b)", FALSE));
        if (!mounts)
            return std::nullopt;
        std::string backend;
        GVariant* list = g_variant_get_child_value(mounts, 0);
        for (gsize i = 0, n = g_variant_n_children(list); i < n && backend.empty(); ++i) {
            GVariant* mount = g_variant_get_child_value(list, i);
            GVariant* name = g_variant_get_child_value(mount, 0);
            GVariant* fuse = g_variant_get_child_value(mount, 9);
            if (folder == g_variant_get_bytestring(fuse))
                backend = g_variant_get_string(name, nullptr);
            g_variant_unref(fuse);
            g_variant_unref(name);
            g_variant_unref(mount);
        }
        g_variant_unref(list);
        g_variant_unref(mounts);
        if (backend.empty())
            return std::nullopt;
        GVariant* reply = busCall("org.freedesktop.DBus", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "GetConnectionUnixProcessID", g_variant_new("(s)", backend.c_str()));
        if (!reply)
            return std::nullopt;
        guint32 pid = 0;
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
        if (pid <= 1)
            return std::nullopt;
        return pid_t(pid);
    }
    // Starts GVfs's daemon if a test ended it (the bus starts it on demand); whether it runs.
    static bool startGvfsDaemon() {
        GVariant* reply = busCall("org.freedesktop.DBus", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "StartServiceByName", g_variant_new("(su)", "org.gtk.vfs.Daemon", 0u));
        if (reply)
            g_variant_unref(reply);
        return reply != nullptr;
    }
    // The SMB shares GIO lists in this process.
    static std::vector<GMount*> shares() {
        std::vector<GMount*> found;
        GVolumeMonitor* monitor = g_volume_monitor_get();
        GList* mounts = g_volume_monitor_get_mounts(monitor);
        for (GList* item = mounts; item; item = item->next) {
            GMount* mount = G_MOUNT(item->data);
            GFile* root = g_mount_get_root(mount);
            if (g_file_has_uri_scheme(root, "smb"))
                found.push_back(G_MOUNT(g_object_ref(mount)));
            g_object_unref(root);
        }
        g_list_free_full(mounts, g_object_unref);
        g_object_unref(monitor);
        return found;
    }
    // Unmounts every share, forced; whether GIO lists none afterwards.
    static bool unmountEveryShare() {
        for (GMount* mount : shares()) {
            g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_FORCE, nullptr, nullptr, nullptr, nullptr);
            g_object_unref(mount);
        }
        return waitUntil([] {
            auto left = shares();
            for (GMount* mount : left)
                g_object_unref(mount);
            return left.empty();
        });
    }
};

// Runs a task on the main executor with the Qt event loop turning until it ends; fails the test
// when it has not ended within `limit`.
template <class T>
std::optional<T> runOnMain(runtime::Executor& main, runtime::Task<T> task,
                           std::chrono::milliseconds limit = std::chrono::seconds(40)) {
    struct State {
        std::optional<T> result;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;
    auto body = [](runtime::Task<T> task, std::shared_ptr<State> state) -> runtime::Task<void> {
        state->result.emplace(co_await std::move(task));
        if (state->loop)
            state->loop->quit();
    };
    runtime::spawn(main, body(std::move(task), state));
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!state->result)
        loop.exec();
    state->loop = nullptr;
    if (!state->result)
        ADD_FAILURE() << "the task did not end within " << limit.count() << " ms";
    return state->result;
}

inline runtime::Task<bool> finished(runtime::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

} // namespace corvane::test
