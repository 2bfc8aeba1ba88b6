// The folder opener against a private D-Bus session bus with a stand-in file manager.
#include "platform/linux/FileManagerFolderOpener.h"
#include "support/PrivateDBus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <gtest/gtest.h>

#include <vector>

namespace corvane::platform {
namespace {

// Answers ShowFolders as a file manager does, and remembers what it was asked.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    // Each ShowFolders call appends its URI list here, so tests can check the number of calls and
    // what each one asked for.
    std::vector<QStringList> shown;

  public Q_SLOTS:
    // ExportAllSlots exports this slot as a D-Bus method; the startup id is ignored because the
    // tests check only the URIs.
    void ShowFolders(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown.push_back(uris);
    }
};

using test::PrivateBus;
using test::waitForEvents;

TEST(FileManagerFolderOpenerTest, TheFileManagerIsAskedWithTheFoldersFileURL) {
    PrivateBus bus;
    // Skips rather than fails when the machine cannot start a bus daemon.
    if (!bus.running())
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    QDBusConnection fileManagerSide = bus.connect(QStringLiteral("file-manager"));
    ASSERT_TRUE(fileManagerSide.isConnected()) << fileManagerSide.lastError().message().toStdString();
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManagerSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                               QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fileManagerSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    std::vector<QUrl> fallbacks;
    // The fallback records each URL and reports success, so any entry means the file manager was
    // not used.
    FileManagerFolderOpener opener(bus.connect(QStringLiteral("app")), [&](const QUrl& url) {
        fallbacks.push_back(url);
        return true;
    });
    // The space and the hash are percent-encoded as %20 and %23; an unescaped # would start a URL
    // fragment and cut the path short.
    EXPECT_TRUE(opener.showFolder("/Volumes/Media 2 #1"));
    // The D-Bus call arrives through the event loop, so the check waits until the list is
    // non-empty.
    ASSERT_TRUE(waitForEvents([&] { return !fileManager.shown.empty(); }));
    EXPECT_EQ(fileManager.shown[0], QStringList{QStringLiteral("file:///Volumes/Media%202%20%231")});
    EXPECT_TRUE(fallbacks.empty());
}

TEST(FileManagerFolderOpenerTest, WithoutAFileManagerTheURLOpenerShowsTheFolder) {
    PrivateBus bus;
    if (!bus.running())
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    std::vector<QUrl> fallbacks;
    FileManagerFolderOpener opener(bus.connect(QStringLiteral("app")), [&](const QUrl& url) {
        fallbacks.push_back(url);
        return true;
    });
    // No one owns the file manager name on this bus, yet showFolder still returns true, and the
    // fallback receives the folder's file URL only later.
    EXPECT_TRUE(opener.showFolder("/Volumes/Media"));
    ASSERT_TRUE(waitForEvents([&] { return !fallbacks.empty(); }));
    EXPECT_EQ(fallbacks[0], QUrl::fromLocalFile(QStringLiteral("/Volumes/Media")));
    EXPECT_TRUE(fallbacks[0].isLocalFile());
}

TEST(FileManagerFolderOpenerTest, WithoutASessionBusTheURLOpenerIsUsedAtOnce) {
    std::vector<QUrl> fallbacks;
    // A connection that was never opened means no session bus; the fallback returns false, and
    // showFolder passes that result back.
    FileManagerFolderOpener opener(QDBusConnection(QStringLiteral("not connected")), [&](const QUrl& url) {
        fallbacks.push_back(url);
        return false;
    });
    EXPECT_FALSE(opener.showFolder("/Volumes/Media"));
    // With no events processed, exactly one recorded call shows that the fallback ran at once.
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_EQ(fallbacks[0].toString().toStdString(), "file:///Volumes/Media");
}

} // namespace
} // namespace corvane::platform

#include "FileManagerFolderOpenerTest.moc"
