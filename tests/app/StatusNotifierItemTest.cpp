// The tray's StatusNotifierItem on a bus of the test's own: what a panel reads and calls on it, and how
// it registers with watchers that come, go and come back. The test plays the watcher and the panel, each
// on a connection of its own, so that every call goes through the bus daemon.
#include "app/StatusNotifierItem.h"

#include "support/PrivateDBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPixmap>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace corvane;
using app::StatusNotifierItem;

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

// The panel's watcher: it keeps the items registered with it and says whether a host has registered.
class FakeWatcher final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

  public:
    QStringList items;
    bool hostRegistered = false;
    // Registrations to turn away first, as a watcher does that has its name but does not answer yet.
    int turnAway = 0;
    int attempts = 0;

    bool isHostRegistered() const { return hostRegistered; }

    void registerHost() {
        hostRegistered = true;
        Q_EMIT StatusNotifierHostRegistered();
    }

  public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        ++attempts;
        if (turnAway > 0) {
            --turnAway;
            sendErrorReply(QDBusError::UnknownObject, QStringLiteral("not yet"));
            return;
        }
        items << service;
    }

  Q_SIGNALS:
    void StatusNotifierHostRegistered();
};

// Counts a signal that arrives over the bus and keeps its last arguments.
class Arrivals final : public QObject {
    Q_OBJECT

  public:
    int count = 0;
    QString last;

  public Q_SLOTS:
    void arrived() { ++count; }
    void arrivedWith(const QString& argument) {
        ++count;
        last = argument;
    }
};

QIcon solidIcon(QColor colour) {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(colour);
        icon.addPixmap(pixmap);
    }
    return icon;
}

class StatusNotifierItemTest : public ::testing::Test {
  protected:
    std::unique_ptr<test::PrivateBus> bus;
    QDBusConnection panel{QString()};
    std::unique_ptr<FakeWatcher> watcher;
    std::optional<QDBusConnection> watcherBus;
    int watchers = 0;
    std::unique_ptr<StatusNotifierItem> item;

    void SetUp() override {
        bus = std::make_unique<test::PrivateBus>();
        if (!bus->running())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup --tests installs it)";
        panel = bus->connect(QStringLiteral("panel"));
        ASSERT_TRUE(panel.isConnected());
    }

    void TearDown() override {
        item.reset();
        stopWatcher();
        bus.reset();
    }

    void makeItem() {
        item = std::make_unique<StatusNotifierItem>(bus->connect(QStringLiteral("item")),
                                                    QStringLiteral("corvane"), QStringLiteral("Corvane"));
        item->setIcon(solidIcon(QColor(0x12, 0x34, 0x56)));
        item->setAttentionIcon(solidIcon(QColor(0xd9, 0x6c, 0x00)));
    }

    // A watcher on a connection of its own; each start is a new process as far as the bus can tell.
    void startWatcher() {
        watcher = std::make_unique<FakeWatcher>();
        watcherBus = bus->connect(QStringLiteral("watcher-%1").arg(++watchers));
        ASSERT_TRUE(watcherBus->registerObject(kWatcherPath, watcher.get(),
                                               QDBusConnection::ExportAllSlots |
                                                   QDBusConnection::ExportAllSignals |
                                                   QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(watcherBus->registerService(kWatcherService));
    }

    void stopWatcher() {
        if (!watcherBus)
            return;
        watcherBus->unregisterService(kWatcherService);
        watcherBus->unregisterObject(kWatcherPath);
        QDBusConnection::disconnectFromBus(watcherBus->name());
        watcherBus.reset();
        watcher.reset();
    }

    // A call made without blocking, since the item answers on this thread.
    QDBusMessage call(const QDBusMessage& message) {
        QDBusPendingCall pending = panel.asyncCall(message);
        if (!test::waitForEvents([&] { return pending.isFinished(); }))
            return message.createErrorReply(QDBusError::Timeout, QStringLiteral("no reply"));
        return pending.reply();
    }

    QDBusMessage getProperty(const QString& name) {
        auto message = QDBusMessage::createMethodCall(item->serviceName(), kItemPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
        message << kItemInterface << name;
        return call(message);
    }

    std::optional<QVariant> property(const QString& name) {
        const QDBusMessage reply = getProperty(name);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    QDBusMessage callItem(const char* method, const QVariantList& arguments) {
        auto message = QDBusMessage::createMethodCall(item->serviceName(), kItemPath, kItemInterface,
                                                      QString::fromLatin1(method));
        message.setArguments(arguments);
        return call(message);
    }

    bool listen(const char* signal, Arrivals& arrivals, const char* slot) {
        return panel.connect(item->serviceName(), kItemPath, kItemInterface, QString::fromLatin1(signal),
                             &arrivals, slot);
    }

    app::StatusNotifierPixmaps pixmaps(const QString& name) {
        const auto value = property(name);
        if (!value || !value->canConvert<QDBusArgument>())
            return {};
        return qdbus_cast<app::StatusNotifierPixmaps>(value->value<QDBusArgument>());
    }
};

TEST_F(StatusNotifierItemTest, APanelReadsWhatTheItemIs) {
    makeItem();
    ASSERT_TRUE(item->start());
    EXPECT_TRUE(panel.interface()->isServiceRegistered(item->serviceName()));
    EXPECT_TRUE(item->serviceName().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));

    struct Case {
        const char* name;
        QVariant value;
    };
    for (const Case& c :
         {Case{"Category", QStringLiteral("ApplicationStatus")}, Case{"Id", QStringLiteral("corvane")},
          Case{"Title", QStringLiteral("Corvane")}, Case{"Status", QStringLiteral("Active")},
          Case{"IconName", QString()}, Case{"WindowId", 0}, Case{"ItemIsMenu", false}}) {
        SCOPED_TRACE(c.name);
        const auto value = property(QString::fromLatin1(c.name));
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.value) << value->toString().toStdString();
    }
    // A click is the item's own: no menu is offered.
    EXPECT_EQ(getProperty(QStringLiteral("Menu")).type(), QDBusMessage::ErrorMessage);

    // The types panels read them as.
    for (const auto& [name, signature] :
         {std::pair{"IconPixmap", "a(iiay)"}, std::pair{"AttentionIconPixmap", "a(iiay)"},
          std::pair{"ToolTip", "(sa(iiay)ss)"}}) {
        SCOPED_TRACE(name);
        const auto value = property(QString::fromLatin1(name));
        ASSERT_TRUE(value && value->canConvert<QDBusArgument>());
        EXPECT_EQ(value->value<QDBusArgument>().currentSignature().toStdString(), signature);
    }
    const auto toolTip = property(QStringLiteral("ToolTip"));
    EXPECT_EQ(qdbus_cast<app::StatusNotifierToolTip>(toolTip->value<QDBusArgument>()).title.toStdString(),
              "Corvane");

    // Every size the icon has, each pixel alpha, red, green, blue in that order.
    const app::StatusNotifierPixmaps icon = pixmaps(QStringLiteral("IconPixmap"));
    ASSERT_EQ(icon.size(), 2);
    for (const app::StatusNotifierPixmap& p : icon) {
        SCOPED_TRACE(p.width);
        EXPECT_EQ(p.height, p.width);
        ASSERT_EQ(p.pixels.size(), 4 * p.width * p.height);
        EXPECT_EQ(p.pixels.left(4), QByteArray::fromHex("ff123456"));
        EXPECT_EQ(p.pixels.right(4), QByteArray::fromHex("ff123456"));
    }
    EXPECT_EQ(icon[0].width, 16);
    EXPECT_EQ(icon[1].width, 32);
    const app::StatusNotifierPixmaps attention = pixmaps(QStringLiteral("AttentionIconPixmap"));
    ASSERT_FALSE(attention.empty());
    EXPECT_EQ(attention[0].pixels.left(4), QByteArray::fromHex("ffd96c00"));
}

TEST_F(StatusNotifierItemTest, APanelHearsOfANewIconAndOfTheAttentionState) {
    makeItem();
    ASSERT_TRUE(item->start());
    Arrivals newIcon, newStatus;
    ASSERT_TRUE(listen("NewIcon", newIcon, SLOT(arrived())));
    ASSERT_TRUE(listen("NewStatus", newStatus, SLOT(arrivedWith(QString))));

    item->setIcon(solidIcon(QColor(0x65, 0x43, 0x21)));
    ASSERT_TRUE(test::waitForEvents([&] { return newIcon.count == 1; })) << "no NewIcon signal";
    EXPECT_EQ(pixmaps(QStringLiteral("IconPixmap")).first().pixels.left(4), QByteArray::fromHex("ff654321"));

    struct Step {
        bool needsAttention;
        const char* status;
    };
    int statusChanges = 0;
    for (const Step& step : {Step{true, "NeedsAttention"}, Step{false, "Active"}}) {
        SCOPED_TRACE(step.status);
        item->setNeedsAttention(step.needsAttention);
        ++statusChanges;
        ASSERT_TRUE(test::waitForEvents([&] { return newStatus.count == statusChanges; }))
            << "no NewStatus signal";
        EXPECT_EQ(newStatus.last.toStdString(), step.status);
        EXPECT_EQ(property(QStringLiteral("Status")).value_or(QVariant()).toString().toStdString(),
                  step.status);
    }
    // Said once per change.
    item->setNeedsAttention(false);
    item->setIcon(solidIcon(QColor(0x65, 0x43, 0x21)));
    ASSERT_TRUE(test::waitForEvents([&] { return newIcon.count == 2; }));
    EXPECT_EQ(newStatus.count, statusChanges);
}

TEST_F(StatusNotifierItemTest, ActivateSaysWhereThePanelWasClicked) {
    makeItem();
    ASSERT_TRUE(item->start());
    QSignalSpy activated(item.get(), &StatusNotifierItem::activated);

    // A middle click, a right click and the wheel are answered and do nothing.
    for (const auto& [method, arguments] :
         {std::pair{"SecondaryActivate", QVariantList{640, 12}},
          std::pair{"ContextMenu", QVariantList{640, 12}},
          std::pair{"Scroll", QVariantList{120, QStringLiteral("vertical")}}}) {
        const QDBusMessage reply = callItem(method, arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method << ": " << reply.errorMessage().toStdString();
    }
    EXPECT_EQ(activated.count(), 0);

    const QDBusMessage reply = callItem("Activate", {640, 12});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.first().first().toPoint(), QPoint(640, 12));
}

TEST_F(StatusNotifierItemTest, AWatcherThereAtTheStartWithAHostShowsTheItem) {
    startWatcher();
    watcher->registerHost();
    makeItem();
    ASSERT_TRUE(item->start());
    ASSERT_TRUE(test::waitForEvents([&] { return item->isShown(); })) << "the item was not shown";
    EXPECT_EQ(watcher->items, QStringList{item->serviceName()});
}

TEST_F(StatusNotifierItemTest, AWatcherThatTurnsTheItemAwayAtFirstIsAskedAgain) {
    makeItem();
    ASSERT_TRUE(item->start());
    startWatcher();
    watcher->turnAway = 2;
    watcher->registerHost();
    ASSERT_TRUE(test::waitForEvents([&] { return item->isShown(); }))
        << "not shown after the watcher answered";
    EXPECT_EQ(watcher->attempts, 3);
    EXPECT_EQ(watcher->items, QStringList{item->serviceName()});
}

// As at a login where the panel starts after the programs that start with the session, and as when a
// panel crashes and is started again.
TEST_F(StatusNotifierItemTest, TheItemRegistersWithEachWatcherThatComesAndShowsOnceItHasAHost) {
    makeItem();
    ASSERT_TRUE(item->start());
    QSignalSpy shownChanged(item.get(), &StatusNotifierItem::shownChanged);

    // A watcher comes: the item registers, but without a host nothing shows it.
    startWatcher();
    ASSERT_TRUE(test::waitForEvents([&] { return watcher->items.size() == 1; })) << "no registration";
    EXPECT_EQ(watcher->items, QStringList{item->serviceName()});
    EXPECT_FALSE(item->isShown());

    // Its host registers later.
    watcher->registerHost();
    ASSERT_TRUE(test::waitForEvents([&] { return item->isShown(); }))
        << "the host's registration went unheard";
    EXPECT_EQ(shownChanged.count(), 1);

    // The panel goes, and comes back with its host: the new watcher knows nothing of the item until it
    // registers again.
    stopWatcher();
    ASSERT_TRUE(test::waitForEvents([&] { return !item->isShown(); })) << "still shown with no watcher";
    startWatcher();
    watcher->registerHost();
    ASSERT_TRUE(test::waitForEvents([&] { return item->isShown(); })) << "not shown by the restarted panel";
    EXPECT_EQ(watcher->items, QStringList{item->serviceName()});
    ASSERT_EQ(shownChanged.count(), 3);
    EXPECT_EQ(shownChanged.at(1).first().toBool(), false);
    EXPECT_EQ(shownChanged.at(2).first().toBool(), true);

    // Gone, the item leaves the bus, and so the panel drops it.
    const QString name = item->serviceName();
    item.reset();
    EXPECT_FALSE(panel.interface()->isServiceRegistered(name));
}

} // namespace

#include "StatusNotifierItemTest.moc"
