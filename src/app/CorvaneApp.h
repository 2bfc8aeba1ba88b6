#pragma once

#include "app/LaunchTask.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadedScheduler.h"
#include "runtime/qt/QtMainExecutor.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QNetworkAccessManager;

namespace corvane {
class AppServices;
class SettingsStore;
} // namespace corvane

namespace corvane::platform {
class LinuxPlatform;
class XdgAutostartLoginItems;
} // namespace corvane::platform

namespace corvane::ui {
class MessageBoxAlerts;
class PasswordPrompt;
} // namespace corvane::ui

namespace corvane::app {

class MenuBarLabel;
class Scenes;
class TrayIcon;

// The app's composition root on the Linux backend: the scheduler with the Qt event loop as its main
// executor, every port, the one settings store, the one coordinator with the announcement fetcher on
// the app's network access manager (neither exists when the build names no feed), the tray icon and
// the windows. Build it on the main thread once the
// QApplication exists.
class CorvaneApp final : public QObject {
    Q_OBJECT

  public:
    struct Options {
        // Whether the process environment holds a variable; read through here so tests can choose.
        std::function<bool(const std::string&)> hasEnvironmentVariable;
        // The preferences file; the standard one when empty.
        std::string preferencesFile;
    };

    explicit CorvaneApp(Options options, QObject* parent = nullptr);
    ~CorvaneApp() override;

    // Shows the tray icon (once a tray host is there) and starts the launch task: the one place where
    // the services start, whatever becomes of the icon.
    void launch();

    // Another start asked for Corvane: the popover at the icon, or the status window when no tray shows
    // the icon.
    void showWhenAsked();

    // Stops the services in the order the runtime needs, running the event loop meanwhile, and
    // releases the coordinator. False when that did not finish within `bound`: work is still under way
    // that may hold the coordinator, and the process must end without tearing down the rest.
    bool shutDown(std::chrono::milliseconds bound);

    SettingsStore& settings() { return *settings_; }
    AppServices& services() { return *services_; }
    Scenes& scenes() { return *scenes_; }
    TrayIcon& tray() { return *tray_; }
    MenuBarLabel& label() { return *label_; }

  private:
    // Declared in the order they are built; they go in reverse, the scheduler last.
    runtime::ThreadedScheduler scheduler_;
    runtime::QtMainExecutor main_;
    std::unique_ptr<ui::PasswordPrompt> passwordPrompt_;
    std::unique_ptr<ui::MessageBoxAlerts> alerts_;
    std::unique_ptr<platform::LinuxPlatform> linux_;
    std::unique_ptr<platform::XdgAutostartLoginItems> loginItems_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<QNetworkAccessManager> network_; // only with a feed
    std::shared_ptr<AppServices> services_;
    std::unique_ptr<MenuBarLabel> label_;
    std::unique_ptr<Scenes> scenes_;
    std::unique_ptr<TrayIcon> tray_;
    Options options_;
    runtime::TaskHandle<> launchTask_;
};

} // namespace corvane::app
