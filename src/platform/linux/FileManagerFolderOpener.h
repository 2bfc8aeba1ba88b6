#pragma once

#include <QDBusConnection>
#include <QUrl>

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace corvane::platform {

// Shows a folder in the desktop's file manager: through the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowFolders) when one offers it on the session bus, else, when that call
// fails, with the desktop's URL opener. The folder always travels as a file URL, never as a command line.
class FileManagerFolderOpener {
  public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    // `fallback` opens a URL with the desktop's default handler (QDesktopServices::openUrl in the app).
    FileManagerFolderOpener(QDBusConnection bus, UrlOpener fallback);

    // Asks for the folder to be shown and returns at once; false only when the request could not be
    // handed to anything. The answer of the file manager arrives on the main thread's event loop; one
    // that is still awaited when the opener goes is dropped.
    bool showFolder(const std::string& path);

    static QUrl folderURL(const std::string& path);

  private:
    QDBusConnection bus_;
    UrlOpener fallback_;
    // Parent of the calls still waiting for their answer: they go with the opener.
    std::unique_ptr<QObject> pendingCalls_ = std::make_unique<QObject>();
};

} // namespace corvane::platform
