/*
 * Tests the Linux file-system layer. The mount-info helpers are tested on literal lines:
 * `parseMountPoints` and `decodeMountInfoEscapes` read the mount-point field, and
 * `longestMountPoint` finds the mount that contains a path. The `RealFolders` fixture makes a
 * fresh folder under /tmp for each test, where the leftover-folder test, directory listing and
 * `readRegularFile` run on real folders, links, pipes and device nodes. One test mounts tmpfs on
 * folders with awkward names inside a private mount namespace. It brings back one line of result
 * digits per case and checks those lines outside the namespace.
 */
#include "platform/linux/LinuxFileSystem.h"
#include "engine/MountPrimitives.h"
#include "support/DeviceNode.h"
#include "support/PrivateMountNamespace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::platform;
namespace fs = std::filesystem;

namespace {

// The kernel escapes only space, tab, newline and backslash in a mount point; every other byte,
// carriage return, vertical tab and form feed included, is written as it is.
TEST(MountInfo, ReadsTheMountPointFieldWithItsEscapesDecoded) {
    // At 1105 bytes this path is longer than 1024, so the parser must not rely on a fixed-size
    // buffer.
    const std::string longName = "/mnt/" + std::string(1100, 'x');
    struct Case {
        const char* name;
        std::string line;
        std::string mountPoint;
    };
    // Only the fifth field, the mount point, is returned. The bind-mount case has an escaped space
    // in the fourth field, and that field must not be taken. In "\134101" the backslash is decoded
    // once and the digits that follow stay as text, because decoding makes a single pass.
    const Case cases[] = {
        {"root", "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/vda rw", "/"},
        {"space", "35 22 0:31 / /mnt/My\\040Share rw - cifs //nas/My\\040Share rw", "/mnt/My Share"},
        {"tab", "36 22 0:32 / /mnt/a\\011b rw - tmpfs tmpfs rw", "/mnt/a\tb"},
        {"newline", "37 22 0:33 / /mnt/a\\012b rw - tmpfs tmpfs rw", "/mnt/a\nb"},
        {"backslash", "38 22 0:34 / /mnt/a\\134b rw - tmpfs tmpfs rw", "/mnt/a\\b"},
        {"escaped backslash before digits", "39 22 0:35 / /mnt/a\\134101 rw - tmpfs t rw", "/mnt/a\\101"},
        {"carriage return", "40 22 0:36 / /mnt/a\rb rw - tmpfs tmpfs rw", "/mnt/a\rb"},
        {"vertical tab", "41 22 0:37 / /mnt/a\vb rw - tmpfs tmpfs rw", "/mnt/a\vb"},
        {"form feed", "42 22 0:38 / /mnt/a\fb rw - tmpfs tmpfs rw", "/mnt/a\fb"},
        {"trailing carriage return", "43 22 0:39 / /mnt/ab\r rw - tmpfs tmpfs rw", "/mnt/ab\r"},
        {"not UTF-8", "44 22 0:40 / /mnt/caf\xe9 rw - tmpfs tmpfs rw", "/mnt/caf\xe9"},
        {"longer than 1024 bytes", "45 22 0:41 / " + longName + " rw - tmpfs tmpfs rw", longName},
        {"bind mount of a subfolder", "46 22 0:42 /sub\\040dir /mnt/b rw - tmpfs tmpfs rw", "/mnt/b"},
    };
    std::string all;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // Each line is parsed on its own first. Then all lines are parsed together, which shows
        // that lines do not affect one another.
        EXPECT_EQ(parseMountPoints(c.line + "\n"), std::vector<std::string>{c.mountPoint}) << c.name;
        all += c.line + "\n";
        expected.push_back(c.mountPoint);
    }
    EXPECT_EQ(parseMountPoints(all), expected);
    // A last line without its line feed still counts; empty lines and short lines give nothing.
    EXPECT_EQ(parseMountPoints("\n1 2 3:4 / /last rw - t t rw"), std::vector<std::string>{"/last"});
    // "1 2 3:4 /" stops before the mount-point field, so it yields nothing, as the empty line
    // does.
    EXPECT_TRUE(parseMountPoints("1 2 3:4 /\n\n").empty());
}

TEST(MountInfo, DecodesOnlyTheFourEscapesTheKernelWrites) {
    EXPECT_EQ(decodeMountInfoEscapes("a\\040b\\011c\\012d\\134e"), "a b\tc\nd\\e");
    // Any octal escape other than the four is copied as written, and so is a backslash without
    // three digits after it.
    EXPECT_EQ(decodeMountInfoEscapes("a\\101"), "a\\101"); // never written by the kernel: kept
    EXPECT_EQ(decodeMountInfoEscapes("a\\04"), "a\\04");   // cut short: kept as written
    EXPECT_EQ(decodeMountInfoEscapes("a\\"), "a\\");
}

TEST(MountInfo, TheLongestContainingMountPointWins) {
    const std::vector<std::string> points{"/", "/mnt", "/mnt/share", "/mnt/share2"};
    struct Case {
        std::string path;
        std::string expected;
    };
    // A mount point contains a path only at a component boundary: "/mnt/share2x" falls under
    // neither "/mnt/share" nor "/mnt/share2", so "/mnt" wins. A path equal to a mount point is its
    // own match.
    const Case cases[] = {
        {"/mnt/share", "/mnt/share"}, {"/mnt/share/folder", "/mnt/share"},
        {"/mnt/share2x", "/mnt"},     {"/mnt/shar", "/mnt"},
        {"/home/user", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(longestMountPoint(c.path, points), c.expected) << c.path;
}

// Each test gets its own folder from `mkdtemp`, and `TearDown` removes it with everything in it.
class RealFolders : public ::testing::Test {
  protected:
    fs::path root;
    LinuxFileSystem fileSystem;
    void SetUp() override {
        char pattern[] = "/tmp/corvane-fs-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    // Folders start at mode 0755, so any change made by the leftover test shows up as a different
    // mode.
    std::string make(const char* name) {
        fs::create_directory(root / name);
        fs::permissions(root / name, fs::perms(0755));
        return (root / name).string();
    }
    // Uses `lstat`, so a link is never followed. The mask keeps the permission and special bits,
    // and a failed `lstat` reads as 0.
    mode_t permissionsOf(const std::string& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST_F(RealFolders, TheLeftoverTestOnRealFolders) {
    std::string empty = make("empty");
    std::string full = make("full");
    std::ofstream(fs::path(full) / "file.txt") << "x";
    fs::create_directory_symlink(empty, root / "link");
    std::ofstream(root / "plain") << "x";

    // An empty, real folder is reusable, and checking it tightens its mode to 0700. A folder with
    // a file in it is refused, yet its mode is tightened all the same.
    EXPECT_TRUE(isReusableLeftoverFolder(fileSystem, empty));
    EXPECT_EQ(permissionsOf(empty), mode_t(0700));
    EXPECT_FALSE(isReusableLeftoverFolder(fileSystem, full));
    EXPECT_EQ(permissionsOf(full), mode_t(0700));
    // A link to an empty folder, a plain file and a missing path are all refused.
    EXPECT_FALSE(isReusableLeftoverFolder(fileSystem, (root / "link").string()));
    EXPECT_FALSE(isReusableLeftoverFolder(fileSystem, (root / "plain").string()));
    EXPECT_FALSE(isReusableLeftoverFolder(fileSystem, (root / "missing").string()));
    EXPECT_EQ(fileSystem.contentsOfDirectory(full), std::vector<std::string>{"file.txt"});
    // A missing folder gives no listing at all, which differs from an empty list.
    EXPECT_FALSE(fileSystem.contentsOfDirectory((root / "missing").string()));
}

TEST_F(RealFolders, AFolderOfAnotherUserIsNotReusable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    std::string theirs = make("theirs");
    // Only root may hand the folder to another user. Because the folder is refused, its mode must
    // stay at 0755.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(isReusableLeftoverFolder(fileSystem, theirs));
    EXPECT_EQ(permissionsOf(theirs), mode_t(0755));
}

// A live mount point must never pass for a reusable leftover folder, whatever bytes its path holds:
// the leftover test would take it for one, tighten the mounted root's permissions and a mount would
// be stacked on it.
TEST_F(RealFolders, AFolderWithSomethingMountedOnItIsNotReusable) {
    struct Case {
        const char* name;
        std::string folder; // relative to the test's root
    };
    std::string deep;
    // Five components of 240 bytes each make a path over 1024 bytes. The assertion after the
    // folders are made confirms this.
    for (int i = 0; i < 5; ++i)
        deep += (i ? "/" : "") + std::string(240, char('a' + i));
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"carriage return", "cr\rname"},
        {"trailing carriage return", "trailing\r"},
        {"vertical tab", "vt\vname"},
        {"form feed", "ff\fname"},
        {"space", "space name"},
        {"tab", "tab\tname"},
        {"newline", "nl\nname"},
        {"backslash", "back\\slash"},
        {"backslash and digits", "back\\134slash"},
        {"not UTF-8", "caf\xe9"},
        {"longer than 1024 bytes", deep},
    };
    for (const auto& c : cases) {
        fs::create_directories(root / c.folder);
        fs::permissions(root / c.folder, fs::perms(0755));
    }
    ASSERT_GT((root / deep).string().size(), 1024u);

    // One line per case: the mount-on name matched, the folder was not reusable, its permissions stayed,
    // a folder inside the mount reported the mount point, and a folder beside it stayed reusable.
    auto body = [&]() -> std::string {
        LinuxFileSystem childFileSystem;
        std::string report;
        for (const auto& c : cases) {
            std::string point = (root / c.folder).string();
            if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
                report += "mount failed\n";
                continue;
            }
            std::string inside = point + "/inside";
            ::mkdir(inside.c_str(), 0755);
            // The sibling's name begins with the mount point's name. It must not count as inside
            // the mount, so it stays reusable.
            std::string beside = point + "-beside";
            ::mkdir(beside.c_str(), 0755);
            struct stat st {};
            // The five characters, in order: the mount-on name is the mount point; the folder is
            // not reusable; its mode is still 0755; the inner folder reports the mount point; the
            // sibling is reusable. A '1' means that check held.
            report += childFileSystem.mountOnName(point) == point ? '1' : '0';
            report += isReusableLeftoverFolder(childFileSystem, point) ? '0' : '1';
            report += ::lstat(point.c_str(), &st) == 0 && (st.st_mode & 07777) == 0755 ? '1' : '0';
            report += childFileSystem.mountOnName(inside) == point ? '1' : '0';
            report += isReusableLeftoverFolder(childFileSystem, beside) ? '1' : '0';
            report += '\n';
        }
        return report;
    };
    std::string skipReason;
    // An empty result means the namespace could not be made; `skipReason` gives the reason.
    auto report = test::inPrivateMountNamespace(body, skipReason);
    if (!report)
        GTEST_SKIP() << skipReason << ": the real mount cases are not run";
    std::istringstream lines(*report);
    std::string line;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, "11111") << "mount-on name, not reusable, permissions kept, inside, beside";
    }
    // Outside the namespace nothing is mounted there: an ordinary empty folder.
    EXPECT_TRUE(isReusableLeftoverFolder(fileSystem, (root / "plain").string()));
}

// `readRegularFile` returns a file's contents only when the path, after following links, is a
// regular file no larger than the limit. A 5-byte file passes at limit 5 and fails at limit 4, and
// 4097 bytes fail at 4096 but pass at 4097.
TEST_F(RealFolders, OnlyARegularFileWithinTheLimitIsRead) {
    std::ofstream(root / "small") << "12345";
    std::ofstream(root / "large") << std::string(4097, 'x');
    fs::create_symlink(root / "small", root / "link");
    fs::create_symlink(root / "folder", root / "link-to-folder");
    fs::create_directory(root / "folder");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    // A device node of the test's own: a read through the link never reaches a real device.
    std::string noDevice;
    // Making a device node can fail. `noDevice` then holds the reason, and the device case is left
    // out.
    const bool haveDevice = test::makeZeroDevice(root / "zero", noDevice);
    if (haveDevice)
        fs::create_symlink(root / "zero", root / "device");
    std::ofstream(root / "unreadable") << "secret";
    // Root can read a file with no permissions, so the unreadable case is checked only for other
    // users.
    fs::permissions(root / "unreadable", fs::perms::none);
    struct Case {
        const char* name;
        std::size_t limit;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"small", 4096, "12345"},
        {"small", 5, "12345"},
        {"small", 4, std::nullopt},
        {"large", 4096, std::nullopt},
        {"large", 4097, std::string(4097, 'x')},
        {"link", 4096, "12345"},
        {"folder", 4096, std::nullopt},
        {"link-to-folder", 4096, std::nullopt},
        // Opening a pipe nobody writes to must not wait for a writer.
        {"pipe", 4096, std::nullopt},
        {"device", 4096, std::nullopt},
        {"missing", 4096, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.name) == "device" && !haveDevice)
            continue;
        EXPECT_EQ(fileSystem.readRegularFile((root / c.name).string(), c.limit), c.expected);
    }
    if (::geteuid() != 0) {
        EXPECT_EQ(fileSystem.readRegularFile((root / "unreadable").string(), 4096), std::nullopt);
    }
    // The skip comes after every other case has run, so a machine without the device node still
    // checks the rest.
    if (!haveDevice)
        GTEST_SKIP() << "the case of a link to a device was not run: " << noDevice;
    // Confirms the node is a character device, so the device case tested what it claims to.
    EXPECT_TRUE(test::isCharacterDevice(root / "zero"));
}

TEST(LinuxHome, IsTheHomeVariableWhenSet) {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        GTEST_SKIP() << "HOME is not set here";
    // The test runs only when HOME is set and not empty, and then `homeDirectory` must return it
    // unchanged.
    EXPECT_EQ(LinuxFileSystem().homeDirectory(), home);
}

} // namespace
