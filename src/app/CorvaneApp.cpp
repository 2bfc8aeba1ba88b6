#include "app/CorvaneApp.h"

#include "announcements/AnnouncementFeed.h"
#include "announcements/AnnouncementFetcher.h"
#include "app/MenuBarLabel.h"
#include "app/Scenes.h"
#include "app/TrayIcon.h"
#include "base/Log.h"
#include "model/SettingsStore.h"
#include "platform/BuildInfo.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "services/AppServices.h"
#include "ui/MessageBoxAlerts.h"
#include "ui/PasswordPrompt.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QTimer>

#include <exception>
#include <optional>

namespace corvane::app {

namespace {

const log::Logger& logger() {
    static const log::Logger instance("App");
    return instance;
}

platform::LinuxPlatform::Options platformOptions(const std::string& preferencesFile) {
    platform::LinuxPlatform::Options options;
    if (!preferencesFile.empty())
        options.preferencesFile = preferencesFile;
    return options;
}

// A build that names no feed: there is never a notice, and nothing is asked of the network.
class NoAnnouncementFeed final : public AnnouncementFetching {
  public:
    runtime::Task<std::optional<Announcement>> fetch() override { co_return std::nullopt; }
};

// The launch task as the app runs it: an error it ends with is logged, not lost.
runtime::Task<void> runLaunch(LaunchSteps steps) {
    try {
        co_await startServices(std::move(steps));
    } catch (const runtime::NotStartedError&) {
        // Shutdown came first.
    } catch (const std::exception& error) {
        logger().error("Start-up failed: %{public}s", std::string(error.what()));
    } catch (...) {
        logger().error("Start-up failed");
    }
}

// The coordinator's orderly stop, its outcome kept for the caller, who waits outside any task.
runtime::Task<void> stopInto(std::shared_ptr<AppServices> services, std::chrono::milliseconds bound,
                             std::shared_ptr<std::optional<bool>> outcome) {
    *outcome = co_await AppServices::shutDown(std::move(services), bound);
}

// Runs the event loop until `finished` holds or the deadline passes; whether it holds.
bool runEventsUntil(const std::function<bool()>& finished, const QDeadlineTimer& deadline) {
    if (finished())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (finished() || deadline.hasExpired())
            loop.quit();
    });
    check.start();
    loop.exec();
    return finished();
}

} // namespace

CorvaneApp::CorvaneApp(Options options, QObject* parent)
    : QObject(parent), main_(scheduler_, QCoreApplication::instance()), options_(std::move(options)) {
    scheduler_.setMainExecutor(main_);
    passwordPrompt_ = std::make_unique<ui::PasswordPrompt>();
    alerts_ = std::make_unique<ui::MessageBoxAlerts>();
    linux_ = std::make_unique<platform::LinuxPlatform>(scheduler_, *passwordPrompt_, *alerts_,
                                                       platformOptions(options_.preferencesFile));
    // The entry starts this very program: the installed one when it runs installed; run from a build
    // tree, that tree's copy, which registering logs as not installed.
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    loginItems_ = std::make_unique<platform::XdgAutostartLoginItems>(
        platform::XdgAutostartLoginItems::standardFolder(), program,
        platform::XdgAutostartLoginItems::originOf(program, platform::build::kDesktopEntryFromProgramFolder));
    settings_ = std::make_unique<SettingsStore>(linux_->defaults, *loginItems_, linux_->bundle);
    // Without a feed no access manager is made, so that no TLS library is ever loaded.
    std::shared_ptr<AnnouncementFetching> fetcher;
    if (const auto& feed = announcementFeedURL()) {
        network_ = std::make_unique<QNetworkAccessManager>();
        fetcher = std::make_shared<AnnouncementFetcher>(*feed, *network_);
    } else {
        announcementsLogger().log(
            "No announcement feed was set when Corvane was built: no notices are fetched");
        fetcher = std::make_shared<NoAnnouncementFeed>();
    }
    services_ = AppServices::create(linux_->platform, std::move(fetcher));
    label_ = std::make_unique<MenuBarLabel>(*settings_, *services_);
    scenes_ = std::make_unique<Scenes>(*settings_, *services_, *passwordPrompt_, linux_->bundle,
                                       scheduler_.clock());
}

CorvaneApp::~CorvaneApp() {
    // Whatever shutDown did not release goes now, views before what they show.
    tray_.reset();
    scenes_.reset();
    label_.reset();
    services_.reset();
}

void CorvaneApp::launch() {
    // Icon positions are kept through a desktop that can be scripted; no Linux desktop can be.
    log::Logger("DesktopPosition")
        .log("Desktop icon positions are not kept: this desktop cannot be scripted");

    tray_ = std::make_unique<TrayIcon>();
    tray_->setSymbol(label_->symbol());
    connect(label_.get(), &MenuBarLabel::needsAttentionChanged, tray_.get(),
            [this] { tray_->setSymbol(label_->symbol()); });
    connect(tray_.get(), &TrayIcon::clicked, this, [this] { scenes_->togglePopover(tray_->geometry()); });
    auto iconShown = [this](TrayHost host) {
        logger().log("Tray icon shown (host: %{public}s)",
                     std::string(host == TrayHost::statusNotifier ? "StatusNotifierItem" : "XEmbed"));
        // Ready before the first click, once the icon is up.
        QTimer::singleShot(0, scenes_.get(), [this] { scenes_->preparePopover(); });
    };
    connect(tray_.get(), &TrayIcon::created, this, [this, iconShown](TrayHost host) {
        if (host == TrayHost::none) {
            // A host that comes later still shows the icon. Until then the window is the only way to
            // reach the app, once per launch; another start shows it again.
            logger().error("No system tray on this desktop: Corvane's icon cannot be shown. Install a tray "
                           "host, for example the AppIndicator extension on GNOME "
                           "(gnome-shell-extension-appindicator); meanwhile Corvane opens as a window");
            scenes_->showStatusWindow();
            return;
        }
        iconShown(host);
    });
    connect(tray_.get(), &TrayIcon::shown, this, [this, iconShown](TrayHost host) {
        // The icon reaches the app now: the window that stood in for it goes.
        scenes_->closeStatusWindow();
        iconShown(host);
    });
    tray_->show();

    LaunchSteps steps{
        .hasEnvironmentVariable = options_.hasEnvironmentVariable,
        .hasSeenIntroduction = [this] { return settings_->hasSeenIntroduction(); },
        .setHoldsVolumePrompts = [this](bool hold) { services_->setHoldsVolumePrompts(hold); },
        .openIntroduction =
            [this] { return scenes_->show(QString::fromLatin1(ui::Scene::introductionWindow)); },
        .start = [this] { return services_->start(*settings_); },
    };
    launchTask_ = runtime::spawn(services_->tasks(), main_, runLaunch(std::move(steps)));
    logger().log("Corvane %{public}s started", std::string(platform::build::kShortVersion));
}

void CorvaneApp::showWhenAsked() {
    if (!scenes_)
        return; // quitting
    const bool iconOnScreen = tray_ && tray_->isShown();
    logger().log("Another start asked for Corvane: showing the %{public}s",
                 std::string(iconOnScreen ? "popover" : "status window"));
    if (iconOnScreen)
        scenes_->openPopover(tray_->geometry());
    else
        scenes_->showStatusWindow();
}

bool CorvaneApp::shutDown(std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    // The views go first: nothing asks the coordinator for work any more.
    tray_.reset();
    scenes_.reset();
    label_.reset();
    // An alert still open holds the task that asked until it is answered: each is dismissed, as Escape
    // would (bounded: each dismissal may show the next one waiting).
    for (int open = 0; open < 100 && alerts_->current(); ++open)
        alerts_->current()->reject();

    // Every task of the coordinator (the launch task among them) is cancelled and waited for, within
    // the bound; the services stop only then.
    auto outcome = std::make_shared<std::optional<bool>>();
    auto stopping = runtime::spawn(main_, stopInto(services_, bound, outcome));
    // A little longer than the task's own bound, so that the task decides.
    const QDeadlineTimer taskDeadline(bound + std::chrono::milliseconds(500));
    if (!runEventsUntil([&] { return stopping.done(); }, taskDeadline) || !outcome->value_or(false)) {
        logger().error("The services did not stop in time");
        return false;
    }
    // Nothing of the coordinator's runs any more: it goes now.
    std::weak_ptr<AppServices> released = services_;
    services_.reset();
    if (!runEventsUntil([&] { return released.expired(); }, taskDeadline)) {
        logger().error("The services are still held by work under way");
        return false;
    }
    return true;
}

} // namespace corvane::app
