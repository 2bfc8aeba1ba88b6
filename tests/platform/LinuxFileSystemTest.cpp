#include "platform/linux/LinuxFileSystem.h"
#include "engine/MountPrimitives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::platform;
namespace fs = std::filesystem;

namespace {

TEST(MountInfo, ReadsTheMountPointFieldWithItsEscapesDecoded) {
    const char* text = "22 1 0:21 / / rw,relatime - ext4 /dev/vda rw\n"
                       "35 22 0:31 / /mnt/My\\040Share rw - cifs //nas/My\\040Share rw\n"
                       "36 22 0:32 / /mnt/tab\\011and\\134slash rw - tmpfs tmpfs rw\n";
    EXPECT_EQ(parseMountPoints(text),
              (std::vector<std::string>{"/", "/mnt/My Share", "/mnt/tab\tand\\slash"}));
    EXPECT_EQ(decodeMountInfoEscapes("a\\04"), "a\\04"); // cut short: kept as written
}

TEST(MountInfo, TheLongestContainingMountPointWins) {
    const std::vector<std::string> points{"/", "/mnt", "/mnt/share", "/mnt/share2"};
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"/mnt/share", "/mnt/share"}, {"/mnt/share/folder", "/mnt/share"},
        {"/mnt/share2x", "/mnt"},     {"/mnt/shar", "/mnt"},
        {"/home/user", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(longestMountPoint(c.path, points), c.expected) << c.path;
}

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
    std::string make(const char* name) {
        fs::create_directory(root / name);
        fs::permissions(root / name, fs::perms(0755));
        return (root / name).string();
    }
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

    EXPECT_TRUE(isReusableLeftoverFolder(fileSystem, empty));
    EXPECT_EQ(permissionsOf(empty), mode_t(0700));
    EXPECT_FALSE(isReusableLeftoverFolder(fileSystem, full));
    EXPECT_EQ(permissionsOf(full), mode_t(0700));
    EXPECT_FALSE(isReusableLeftoverFolder(fileSystem, (root / "link").string()));
    EXPECT_FALSE(isReusableLeftoverFolder(fileSystem, (root / "plain").string()));
    EXPECT_FALSE(isReusableLeftoverFolder(fileSystem, (root / "missing").string()));
    EXPECT_EQ(fileSystem.contentsOfDirectory(full), std::vector<std::string>{"file.txt"});
    EXPECT_FALSE(fileSystem.contentsOfDirectory((root / "missing").string()));
}

TEST_F(RealFolders, AFolderOfAnotherUserIsNotReusable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    std::string theirs = make("theirs");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(isReusableLeftoverFolder(fileSystem, theirs));
    EXPECT_EQ(permissionsOf(theirs), mode_t(0755));
}

TEST_F(RealFolders, AFolderWithSomethingMountedOnItIsNotReusable) {
    std::string point = make("point");
    // A private mount namespace in a child process, so nothing leaks into the machine's mounts.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        LinuxFileSystem childFileSystem;
        bool mountOnMatches = childFileSystem.mountOnName(point) == point;
        bool reusable = isReusableLeftoverFolder(childFileSystem, point);
        ::_exit(mountOnMatches && !reusable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN): the tmpfs case is not run";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Outside the namespace the folder is an ordinary empty one.
    EXPECT_TRUE(isReusableLeftoverFolder(fileSystem, point));
}

TEST_F(RealFolders, OnlyARegularFileWithinTheLimitIsRead) {
    std::ofstream(root / "small") << "12345";
    std::ofstream(root / "large") << std::string(4097, 'x');
    fs::create_symlink(root / "small", root / "link");
    fs::create_symlink(root / "folder", root / "link-to-folder");
    fs::create_directory(root / "folder");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root / "device");
    std::ofstream(root / "unreadable") << "secret";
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
        EXPECT_EQ(fileSystem.readRegularFile((root / c.name).string(), c.limit), c.expected);
    }
    if (::geteuid() != 0) {
        EXPECT_EQ(fileSystem.readRegularFile((root / "unreadable").string(), 4096), std::nullopt);
    }
}

TEST(LinuxHome, IsTheHomeVariableWhenSet) {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        GTEST_SKIP() << "HOME is not set here";
    EXPECT_EQ(LinuxFileSystem().homeDirectory(), home);
}

} // namespace
