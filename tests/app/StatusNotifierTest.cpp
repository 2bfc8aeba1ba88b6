// The tray icon against the real status-notifier-watcher, on the desktop that sni-session.sh makes (a
// private session bus, a virtual display, the watcher and no XEmbed tray). The test plays the panel:
// it registers itself with the watcher as the host and reads the item over the bus, on a connection of
// its own, as a panel would. The icon follows the menu-bar label and opens the popover as CorvaneApp
// wires them, on the coordinator running on the simulated machine.
#include "app/MenuBarLabel.h"
#include "app/Scenes.h"
#include "app/TrayIcon.h"

#include "support/CoordinatorWorld.h"
#include "ui/PasswordPrompt.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(Corvane_UiPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AppPlugin)

using namespace corvane;

namespace {

constexpr int kBoundMs = 10000;
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// One image of an item's icon: ARGB32 pixels, in network byte order.
struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray data;

    QColor pixel(int x, int y) const {
        const auto* p = reinterpret_cast<const uchar*>(data.constData()) + 4 * (y * width + x);
        return QColor(p[1], p[2], p[3], p[0]);
    }
};

std::vector<Pixmap> readPixmaps(const QDBusArgument& argument) {
    std::vector<Pixmap> pixmaps;
    argument.beginArray();
    while (!argument.atEnd()) {
        Pixmap pixmap;
        argument.beginStructure();
        argument >> pixmap.width >> pixmap.height >> pixmap.data;
        argument.endStructure();
        pixmaps.push_back(pixmap);
    }
    argument.endArray();
    return pixmaps;
}

// The plate's colour of the largest image, taken between its rim and the glyph.
QColor plateColour(const std::vector<Pixmap>& pixmaps) {
    const Pixmap* largest = nullptr;
    for (const Pixmap& p : pixmaps)
        if (!largest || p.width > largest->width)
            largest = &p;
    if (!largest || largest->width < 32 || largest->data.size() != 4 * largest->width * largest->height)
        return {};
    return largest->pixel(largest->width / 2, largest->height / 10);
}

// Counts a signal that arrives over the bus.
class SignalCounter final : public QObject {
    Q_OBJECT

  public:
    int count = 0;

  public Q_SLOTS:
    void arrived() { ++count; }
};

// The panel's side: a connection of its own, so that what it asks goes through the bus daemon. Every
// call is made without blocking, since the item answers on this thread.
class Host {
  public:
    Host() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("sni-host"))) {}
    ~Host() { QDBusConnection::disconnectFromBus(QStringLiteral("sni-host")); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    QDBusConnection& bus() { return bus_; }

    QDBusMessage call(const QDBusMessage& message) {
        QDBusPendingCall pending = bus_.asyncCall(message, kBoundMs);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kBoundMs + 1000))
            return message.createErrorReply(QDBusError::Timeout, QStringLiteral("no reply"));
        return pending.reply();
    }

    // A property's value, or none when it cannot be read.
    std::optional<QVariant> property(const QString& service, const QString& path, const QString& interface,
                                     const QString& name) {
        auto message = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message << interface << name;
        const QDBusMessage reply = call(message);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    bool watcherPresent() { return bus_.interface()->isServiceRegistered(kWatcherService); }

    // Registers under a name of the kind panels take, as the watcher asks of hosts.
    bool registerAsHost() {
        const QString name =
            QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
        if (!bus_.registerService(name))
            return false;
        auto message = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                      QStringLiteral("RegisterStatusNotifierHost"));
        message << name;
        if (call(message).type() != QDBusMessage::ReplyMessage)
            return false;
        return property(kWatcherService, kWatcherPath, kWatcherService,
                        QStringLiteral("IsStatusNotifierHostRegistered"))
            .value_or(false)
            .toBool();
    }

    QStringList registeredItems() {
        const auto items = property(kWatcherService, kWatcherPath, kWatcherService,
                                    QStringLiteral("RegisteredStatusNotifierItems"));
        if (!items)
            return {};
        if (items->canConvert<QDBusArgument>())
            return qdbus_cast<QStringList>(items->value<QDBusArgument>());
        return items->toStringList();
    }

  private:
    QDBusConnection bus_;
};

// Where an item is served: a watcher entry names its bus name, and its object path after it unless the
// item sits at the usual one.
struct ItemAddress {
    QString service;
    QString path;
};

ItemAddress addressOf(const QString& entry) {
    const auto slash = entry.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {entry, QStringLiteral("/StatusNotifierItem")};
    return {entry.left(slash), entry.mid(slash)};
}

MountedVolume volume(bool mounted) {
    return test::sampleVolume("/mnt/Media", "Media", "smb://alice@nas/Media", mounted);
}

class StatusNotifierTest : public ::testing::Test {
  protected:
    test::CoordinatorWorld world;
    ui::PasswordPrompt prompt;
    std::unique_ptr<app::Scenes> scenes;
    std::unique_ptr<app::MenuBarLabel> label;
    std::unique_ptr<app::TrayIcon> tray;
    std::unique_ptr<Host> host;
    std::unique_ptr<QSignalSpy> created;
    ItemAddress item;

    void SetUp() override {
        startPanel();
        if (HasFatalFailure() || IsSkipped())
            return;
        // A panel shows items once its host has registered.
        ASSERT_TRUE(host->registerAsHost()) << "the watcher did not take the host";
        showIcon();
        ASSERT_NO_FATAL_FAILURE(expectCreatedAsItem());
    }

    // The panel's watcher on the bus, with no host registered yet.
    void startPanel() {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the desktop of tests/app/sni-session.sh (an X display and a watcher)";
        // As main() sets them: the item's title is the application's name, and the windows are drawn
        // in software (on X the OpenGL stack would otherwise be loaded, which the program keeps out).
        QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        host = std::make_unique<Host>();
        ASSERT_TRUE(host->bus().isConnected()) << "no session bus";
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->watcherPresent(); }, kBoundMs))
            << "status-notifier-watcher did not come onto the bus";
    }

    // The icon, wired as CorvaneApp wires it, asked to show; `created` records when it is made.
    void showIcon() {
        world.useSettings();
        scenes = std::make_unique<app::Scenes>(*world.settings, *world.services, prompt, world.sim.bundle,
                                               world.scheduler.clock());
        label = std::make_unique<app::MenuBarLabel>(*world.settings, *world.services);
        tray = std::make_unique<app::TrayIcon>();
        tray->setSymbol(label->symbol());
        QObject::connect(label.get(), &app::MenuBarLabel::needsAttentionChanged, tray.get(),
                         [this] { tray->setSymbol(label->symbol()); });
        QObject::connect(tray.get(), &app::TrayIcon::clicked, scenes.get(),
                         [this] { scenes->togglePopover(tray->geometry()); });
        created = std::make_unique<QSignalSpy>(tray.get(), &app::TrayIcon::created);
        tray->show();
    }

    // The icon was made as an item, and the watcher lists it.
    void expectCreatedAsItem() {
        ASSERT_TRUE(created->count() == 1 || created->wait(kBoundMs)) << "the icon was not made";
        EXPECT_EQ(created->first().first().value<app::TrayHost>(), app::TrayHost::statusNotifier);

        // The item the watcher lists that this process serves.
        const auto self = static_cast<uint>(QCoreApplication::applicationPid());
        auto ours = [&]() -> std::optional<ItemAddress> {
            for (const QString& entry : host->registeredItems()) {
                ItemAddress address = addressOf(entry);
                if (host->bus().interface()->servicePid(address.service).value() == self)
                    return address;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return ours().has_value(); }, kBoundMs))
            << "the item did not register with the watcher; it lists: "
            << host->registeredItems().join(QStringLiteral(", ")).toStdString();
        item = *ours();
    }

    void TearDown() override {
        created.reset();
        tray.reset();
        label.reset();
        scenes.reset();
        host.reset();
    }

    std::optional<QVariant> itemProperty(const char* name) {
        return host->property(item.service, item.path, kItemInterface, QString::fromLatin1(name));
    }

    std::vector<Pixmap> iconPixmaps() {
        const auto pixmaps = itemProperty("IconPixmap");
        if (!pixmaps || !pixmaps->canConvert<QDBusArgument>())
            return {};
        return readPixmaps(pixmaps->value<QDBusArgument>());
    }
};

TEST_F(StatusNotifierTest, TheItemCarriesTheTitleTheTooltipAndAnIcon) {
    const auto title = itemProperty("Title");
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(title->toString().toStdString(), "Corvane");

    // (icon name, icon images, title, text)
    const auto toolTip = itemProperty("ToolTip");
    ASSERT_TRUE(toolTip.has_value());
    ASSERT_TRUE(toolTip->canConvert<QDBusArgument>());
    const QDBusArgument tip = toolTip->value<QDBusArgument>();
    QString iconName, tipTitle, text;
    tip.beginStructure();
    tip >> iconName;
    readPixmaps(tip);
    tip >> tipTitle >> text;
    tip.endStructure();
    EXPECT_EQ(tipTitle.toStdString(), "Corvane");

    const auto status = itemProperty("Status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->toString().toStdString(), "Active");

    const std::vector<Pixmap> pixmaps = iconPixmaps();
    ASSERT_FALSE(pixmaps.empty()) << "the item has no icon images";
    for (const Pixmap& p : pixmaps) {
        EXPECT_GT(p.width, 0);
        EXPECT_EQ(p.data.size(), 4 * p.width * p.height) << p.width << "x" << p.height;
    }
    EXPECT_EQ(plateColour(pixmaps).alpha(), 255);
}

TEST_F(StatusNotifierTest, TheIconTurnsToTheAttentionSymbolAndBack) {
    SignalCounter newIcon;
    ASSERT_TRUE(host->bus().connect(item.service, item.path, kItemInterface, QStringLiteral("NewIcon"),
                                    &newIcon, SLOT(arrived())));
    // The plate is blue normally and orange when something needs the user.
    auto orange = [](QColor c) { return c.alpha() == 255 && c.red() > c.blue(); };
    auto blue = [](QColor c) { return c.alpha() == 255 && c.blue() > c.red(); };
    EXPECT_TRUE(blue(plateColour(iconPixmaps())));

    struct Step {
        const char* what;
        std::vector<MountedVolume> tracked;
        bool attention;
    };
    for (const Step& step : {Step{"a tracked share is down", {volume(false)}, true},
                             Step{"it is back", {volume(true)}, false}}) {
        SCOPED_TRACE(step.what);
        const int before = newIcon.count;
        world.settings->setTrackedVolumes(step.tracked);
        ASSERT_EQ(label->needsAttention(), step.attention);
        // A panel reads the images again when the item says they changed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return newIcon.count > before; }, kBoundMs)) << "no NewIcon signal";
        const QColor plate = plateColour(iconPixmaps());
        EXPECT_TRUE(step.attention ? orange(plate) : blue(plate))
            << plate.name(QColor::HexArgb).toStdString();
    }
}

TEST_F(StatusNotifierTest, ActivateOpensThePopoverAndClosesItAgain) {
    auto activate = [&] {
        auto message = QDBusMessage::createMethodCall(item.service, item.path, kItemInterface,
                                                      QStringLiteral("Activate"));
        message << 640 << 12;
        const QDBusMessage reply = host->call(message);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    };
    auto popoverVisible = [&] {
        QQuickWindow* popover = scenes->window(QStringLiteral("popover"));
        return popover && popover->isVisible();
    };
    ASSERT_FALSE(popoverVisible());
    activate();
    EXPECT_TRUE(QTest::qWaitFor(popoverVisible, kBoundMs)) << "Activate did not open the popover";
    activate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popoverVisible(); }, kBoundMs)) << "Activate did not close it";
}

} // namespace

#include "StatusNotifierTest.moc"

// A panel that starts its watcher and registers as its host a moment later (as at login): the icon
// waits for the host, then shows as an item. It needs a watcher that no host has registered with yet,
// so it runs in a session of its own (tests/app/CMakeLists.txt).
class StatusNotifierLateHostTest : public StatusNotifierTest {
  protected:
    void SetUp() override { startPanel(); }
};

TEST_F(StatusNotifierLateHostTest, TheIconWaitsForAHostThatRegistersAfterTheWatcher) {
    showIcon();
    // Not shown while only a watcher is there: no panel shows it yet.
    EXPECT_EQ(created->count(), 0) << "the icon was said to be shown before any host could show it";
    ASSERT_TRUE(host->registerAsHost()) << "the watcher did not take the host";
    ASSERT_NO_FATAL_FAILURE(expectCreatedAsItem());
}
