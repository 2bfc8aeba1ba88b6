// The folder opener against a private D-Bus session bus with a stand-in file manager.
#include "platform/linux/FileManagerFolderOpener.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace corvane::platform {
namespace {

// Answers ShowFolders as a file manager does, and remembers what it was asked.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    std::vector<QStringList> shown;

  public Q_SLOTS:
    void ShowFolders(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown.push_back(uris);
    }
};

// Runs the event loop until `done` holds (waiting for the bus, not sleeping), or at most 10 s.
bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// A session bus of the test's own, started with a minimal configuration (no service activation).
class PrivateBus {
  public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        const auto config = folder_ / "bus.conf";
        test::writeAll(config,
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=" +
                           folder_.path().string() +
                           "</listen><policy context=\"default\">"
                           // Sending, receiving and owning names are all allowed.
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n");
        process_.start(daemon, {QStringLiteral("--config-file=") + QString::fromStdString(config.string()),
                                QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
        if (!process_.waitForStarted(10000))
            return;
        if (!waitFor([this] { return process_.canReadLine(); }))
            return;
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const auto& name : names_)
            QDBusConnection::disconnectFromBus(name);
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(10000);
        }
    }

    bool running() const { return !address_.isEmpty(); }

    QDBusConnection connect(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    test::TempFolder folder_;
    QProcess process_;
    QString address_;
    std::vector<QString> names_;
};

TEST(FileManagerFolderOpenerTest, TheFileManagerIsAskedWithTheFoldersFileURL) {
    PrivateBus bus;
    if (!bus.running())
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    QDBusConnection fileManagerSide = bus.connect(QStringLiteral("file-manager"));
    ASSERT_TRUE(fileManagerSide.isConnected()) << fileManagerSide.lastError().message().toStdString();
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManagerSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                               QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fileManagerSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    std::vector<QUrl> fallbacks;
    FileManagerFolderOpener opener(bus.connect(QStringLiteral("app")), [&](const QUrl& url) {
        fallbacks.push_back(url);
        return true;
    });
    EXPECT_TRUE(opener.showFolder("/Volumes/Media 2 #1"));
    ASSERT_TRUE(waitFor([&] { return !fileManager.shown.empty(); }));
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
    EXPECT_TRUE(opener.showFolder("/Volumes/Media"));
    ASSERT_TRUE(waitFor([&] { return !fallbacks.empty(); }));
    EXPECT_EQ(fallbacks[0], QUrl::fromLocalFile(QStringLiteral("/Volumes/Media")));
    EXPECT_TRUE(fallbacks[0].isLocalFile());
}

TEST(FileManagerFolderOpenerTest, WithoutASessionBusTheURLOpenerIsUsedAtOnce) {
    std::vector<QUrl> fallbacks;
    FileManagerFolderOpener opener(QDBusConnection(QStringLiteral("not connected")), [&](const QUrl& url) {
        fallbacks.push_back(url);
        return false;
    });
    EXPECT_FALSE(opener.showFolder("/Volumes/Media"));
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_EQ(fallbacks[0].toString().toStdString(), "file:///Volumes/Media");
}

} // namespace
} // namespace corvane::platform

#include "FileManagerFolderOpenerTest.moc"
