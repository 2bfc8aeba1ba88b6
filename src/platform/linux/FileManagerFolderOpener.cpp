/*
 * Shows a folder by turning its path into a file URL and asking the session bus's file manager to
 * show it, without waiting for the answer. The answer comes back through a watcher parented to
 * pendingCalls_. The fallback opener gets the URL only when no bus is connected or the call ends
 * in an error.
 */
#include "platform/linux/FileManagerFolderOpener.h"

#include "base/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QString>
#include <QStringList>

namespace corvane::platform {

namespace {
const log::Logger& logger() {
    static const log::Logger instance("FileManager");
    return instance;
}
} // namespace

FileManagerFolderOpener::FileManagerFolderOpener(QDBusConnection bus, UrlOpener fallback)
    : bus_(std::move(bus)), fallback_(std::move(fallback)) {}

QUrl FileManagerFolderOpener::folderURL(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

bool FileManagerFolderOpener::showFolder(const std::string& path) {
    const QUrl url = folderURL(path);
    // No bus, so nothing is pending: the fallback's own result is the answer.
    if (!bus_.isConnected())
        return fallback_(url);

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    // ShowFolders takes a list of URIs and a startup id; the empty string passes none. Fully
    // encoded, a space in the path travels as %20.
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager that is slow to start must not hold the main thread.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), pendingCalls_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [fallback = fallback_, url](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) {
                             logger().debug("no file manager answered (%{public}s), opening the folder's URL",
                                            finished->error().name().toStdString());
                             // The fallback's result is dropped: showFolder already answered true.
                             fallback(url);
                         }
                         // deleteLater, not delete, because the watcher is still emitting
                         // finished.
                         finished->deleteLater();
                     });
    // True means handed to the bus, not that a file manager answered.
    return true;
}

} // namespace corvane::platform
