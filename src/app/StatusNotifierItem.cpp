/*
 * Shows the app's tray icon as a StatusNotifierItem on the session bus. `start` exports the
 * adaptor at `objectPath` and takes a service name of its own, or falls back to the connection's
 * unique name. It then follows changes of owner of the watcher's name and listens for the
 * watcher's host signals. Registration with the watcher is asynchronous and retried a few times.
 * Once it succeeds, the watcher's `IsStatusNotifierHostRegistered` property decides
 * `shownChanged`. A generation counter, raised whenever the watcher's owner changes, makes replies
 * from an earlier watcher be ignored. The adaptor serves its properties from the item and relays
 * the item's change signals.
 */
#include "app/StatusNotifierItem.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

namespace corvane::app {

namespace {

const log::Logger& logger() {
    static const log::Logger instance("App");
    return instance;
}

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// Five attempts 500 ms apart: a watcher that keeps failing is given about two seconds before the
// error is logged.
constexpr int kRegistrationAttempts = 5;
constexpr std::chrono::milliseconds kRegistrationRetry{500};

// The interface as panels see it. The item keeps the state; this serves it and passes its changes on.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(QList<corvane::app::StatusNotifierPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(QList<corvane::app::StatusNotifierPixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(QList<corvane::app::StatusNotifierPixmap> AttentionIconPixmap READ attentionIconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(corvane::app::StatusNotifierToolTip ToolTip READ toolTip)
    // A click is the item's own: the panel calls Activate rather than opening a menu.
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)

  public:
    // Automatic relaying is off, so only the three signals connected here reach the bus.
    // `NewTitle`, `NewOverlayIcon` and `NewToolTip` are declared but never emitted.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {
        setAutoRelaySignals(false);
        connect(item, &StatusNotifierItem::iconChanged, this, &StatusNotifierItemAdaptor::NewIcon);
        connect(item, &StatusNotifierItem::attentionIconChanged, this,
                &StatusNotifierItemAdaptor::NewAttentionIcon);
        connect(item, &StatusNotifierItem::statusChanged, this, &StatusNotifierItemAdaptor::NewStatus);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return item_->id(); }
    QString title() const { return item_->title(); }
    QString status() const { return item_->status(); }
    int windowId() const { return 0; }
    QString noName() const { return {}; }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierPixmaps iconPixmap() const { return item_->iconPixmaps(); }
    StatusNotifierPixmaps attentionIconPixmap() const { return item_->attentionIconPixmaps(); }
    StatusNotifierToolTip toolTip() const { return item_->toolTip(); }
    bool itemIsMenu() const { return false; }

  public Q_SLOTS:
    // The panel's click position becomes the item's `activated` point.
    void Activate(int x, int y) { item_->activate(x, y); }
    // A middle click, a right click and the wheel mean nothing to this icon; panels still call them.
    void SecondaryActivate(int, int) {}
    void ContextMenu(int, int) {}
    void Scroll(int, const QString&) {}

  Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

  private:
    StatusNotifierItem* item_;
};

// The static initialiser runs once per process, so the types are registered once however many
// items are made.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    (void)registered;
}

} // namespace

// The pixmap is sent as a structure of width, height and pixel bytes, matching the `IconPixmap`
// signature `(iiay)`.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    return argument;
}

// The tooltip is sent as icon name, pixmaps, title and text, in that order.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.images << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.images >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

// Smallest icon size first. Each pixel is written as a big-endian ARGB word, so the bytes read A,
// R, G, B on any host; a 16×16 size gives 1024 bytes. An icon that lists no sizes gives an empty
// list.
StatusNotifierPixmaps statusNotifierPixmaps(const QIcon& icon) {
    StatusNotifierPixmaps pixmaps;
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    for (QSize size : sizes) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        StatusNotifierPixmap pixmap{image.width(), image.height(), {}};
        // Multiplying as `qsizetype` keeps a large width times height from overflowing `int`.
        pixmap.pixels.resize(static_cast<qsizetype>(4) * image.width() * image.height());
        auto* out = reinterpret_cast<uchar*>(pixmap.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(line[x], out);
        }
        pixmaps.push_back(pixmap);
    }
    return pixmaps;
}

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString id, QString title, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), id_(std::move(id)), title_(std::move(title)) {
    registerTypes();
    // The adaptor is parented to the item, so it is deleted along with it.
    new StatusNotifierItemAdaptor(this);
    retry_.setSingleShot(true);
    retry_.setInterval(kRegistrationRetry);
    connect(&retry_, &QTimer::timeout, this, &StatusNotifierItem::registerWithWatcher);
}

// The service watcher goes first, so that no change of owner is handled during teardown. The host
// signals are disconnected only when `start` connected the first of them.
StatusNotifierItem::~StatusNotifierItem() {
    watcher_.reset();
    if (listening_) {
        bus_.disconnect(kWatcherService, kWatcherPath, kWatcherService,
                        QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
        bus_.disconnect(kWatcherService, kWatcherPath, kWatcherService,
                        QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(hostRegistered()));
    }
    // The watcher drops the item once its name is gone, and the panel its icon.
    if (ownsName_)
        bus_.unregisterService(serviceName_);
    if (served_)
        bus_.unregisterObject(QString::fromLatin1(objectPath));
}

// Returns true at once when already serving. Returns false with no bus, or when the object path
// cannot be registered.
bool StatusNotifierItem::start() {
    if (served_)
        return true;
    if (!bus_.isConnected() ||
        !bus_.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    served_ = true;
    // The name panels expect of an item; where it is taken, the connection's own name serves as well.
    // Each item takes a new one, so that a watcher still dropping an earlier item under it cannot drop
    // this one.
    static std::atomic<int> items{0};
    // The counter is shared by every item in the process. For example, the second item in process
    // 4242 takes `org.kde.StatusNotifierItem-4242-2`.
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(++items);
    ownsName_ = bus_.registerService(serviceName_);
    if (!ownsName_)
        serviceName_ = bus_.baseService();

    // Whoever owns the watcher's name now: a watcher that restarts forgets its items.
    watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcherService, bus_,
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    connect(
        watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& newOwner) { watcherOwnerChanged(newOwner); });
    // Signals by the watcher's name reach this item from whichever process owns it at the time.
    listening_ = bus_.connect(kWatcherService, kWatcherPath, kWatcherService,
                              QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    bus_.connect(kWatcherService, kWatcherPath, kWatcherService,
                 QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(hostRegistered()));
    // With no watcher running now, registration happens later, when `watcherOwnerChanged` sees a
    // new owner.
    if (bus_.interface() && bus_.interface()->isServiceRegistered(kWatcherService))
        registerWithWatcher();
    return true;
}

// A new generation makes replies still on their way from the old watcher be dropped. The attempts
// start again from zero, and the icon counts as hidden until the new watcher reports a host. An
// empty owner means the watcher has gone.
void StatusNotifierItem::watcherOwnerChanged(const QString& newOwner) {
    ++watcherGeneration_;
    registered_ = false;
    retry_.stop();
    attempts_ = 0;
    setShown(false);
    if (!newOwner.isEmpty())
        registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher() {
    // The attempt is counted before the call, so the reply handler compares `attempts_` against
    // the attempt just made.
    ++attempts_;
    auto call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                               QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(
        pending, &QDBusPendingCallWatcher::finished, this, [this, pending, generation = watcherGeneration_] {
            pending->deleteLater();
            if (generation != watcherGeneration_ || registered_)
                return; // that watcher is gone (the one now there is asked anew), or took it already
            if (pending->isError()) {
                // A watcher may take its name a moment before it answers on it.
                if (attempts_ < kRegistrationAttempts) {
                    retry_.start();
                    return;
                }
                const QDBusError error = pending->error();
                logger().error("The tray icon could not register with the StatusNotifierItem watcher: "
                               "%{public}s",
                               (error.message().isEmpty() ? error.name() : error.message()).toStdString());
                return;
            }
            // The item's registration succeeded, so it now asks whether any panel (a host) will
            // show it.
            registered_ = true;
            askWhetherAHostIsRegistered();
        });
}

// Runs for both the registration and the removal of a host, so that `shown_` follows either
// change.
void StatusNotifierItem::hostRegistered() {
    if (registered_) {
        askWhetherAHostIsRegistered();
        return;
    }
    // A host comes once its watcher answers: where the item's attempts were all turned away, this is the
    // moment to try again.
    if (!retry_.isActive() && attempts_ >= kRegistrationAttempts) {
        attempts_ = 0;
        registerWithWatcher();
    }
}

// Reads the watcher's property through the standard `Properties.Get`; the answer is a boolean
// inside a variant.
void StatusNotifierItem::askWhetherAHostIsRegistered() {
    auto get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, pending, generation = watcherGeneration_] {
                pending->deleteLater();
                if (generation != watcherGeneration_ || !registered_)
                    return;
                const QDBusPendingReply<QDBusVariant> reply = *pending;
                // An error, or a missing boolean, counts as no host, so the icon counts as not
                // shown.
                setShown(!reply.isError() && reply.value().variant().toBool());
            });
}

// `shownChanged` is emitted only when the value changes.
void StatusNotifierItem::setShown(bool shown) {
    if (shown_ == shown)
        return;
    shown_ = shown;
    Q_EMIT shownChanged(shown);
}

// Emits even when the icon is unchanged, so that the panel always re-reads the pixmaps.
void StatusNotifierItem::setIcon(const QIcon& icon) {
    icon_ = statusNotifierPixmaps(icon);
    Q_EMIT iconChanged();
}

void StatusNotifierItem::setAttentionIcon(const QIcon& icon) {
    attentionIcon_ = statusNotifierPixmaps(icon);
    Q_EMIT attentionIconChanged();
}

// A change makes the adaptor send `NewStatus` with "NeedsAttention" or "Active".
void StatusNotifierItem::setNeedsAttention(bool needsAttention) {
    if (needsAttention_ == needsAttention)
        return;
    needsAttention_ = needsAttention;
    Q_EMIT statusChanged(status());
}

QString StatusNotifierItem::status() const {
    return needsAttention_ ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
}

// The tooltip carries only the title: no icon name, no pixmaps and no text.
StatusNotifierToolTip StatusNotifierItem::toolTip() const {
    return {QString(), {}, title_, QString()};
}

void StatusNotifierItem::activate(int x, int y) {
    Q_EMIT activated(QPoint(x, y));
}

} // namespace corvane::app

#include "StatusNotifierItem.moc"
