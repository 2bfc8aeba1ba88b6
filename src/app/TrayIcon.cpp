#include "app/TrayIcon.h"

#include "app/MenuBarLabel.h"
#include "ui/Symbols.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace corvane::app {

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kHostRegistered = "StatusNotifierHostRegistered";

// Whether a panel shows StatusNotifierItems: a watcher is on the bus and a host has registered with
// it. A watcher alone shows nothing, and Qt, which looks once per process, then never makes its icon
// an item.
bool statusNotifierHostPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kWatcherService))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// The screen number of the display name ("host:display.screen"), 0 when it names none.
int displayScreen() {
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return 0;
    std::string name(display);
    auto colon = name.rfind(':');
    auto dot = name.find('.', colon == std::string::npos ? 0 : colon);
    if (dot == std::string::npos)
        return 0;
    return std::atoi(name.c_str() + dot + 1);
}

bool xembedManagerPresent() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* connection = x11->connection();
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(displayScreen());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(selection.size()), selection.c_str()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t name = atom->atom;
    std::free(atom);
    if (name == XCB_ATOM_NONE)
        return false; // nobody ever asked for the name: no manager owns it
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, name), nullptr);
    if (!owner)
        return false;
    const bool present = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return present;
}

} // namespace

TrayHost currentTrayHost() {
    if (statusNotifierHostPresent())
        return TrayHost::statusNotifier;
    if (xembedManagerPresent())
        return TrayHost::xembed;
    return TrayHost::none;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), symbol_(menuBarSymbol(false)) {}

void TrayIcon::show() {
    if (icon_ || poll_.isActive())
        return;
    if (TrayHost host = currentTrayHost(); host != TrayHost::none) {
        create(host);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A panel starts its watcher, then registers as its host; either may come after this.
        watcher_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kWatcherService), bus,
                                                         QDBusServiceWatcher::WatchForRegistration);
        connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] {
            if (statusNotifierHostPresent())
                create(TrayHost::statusNotifier);
        });
        watchingHosts_ =
            bus.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                        QString::fromLatin1(kWatcherService), QString::fromLatin1(kHostRegistered), this,
                        SLOT(statusNotifierHostRegistered()));
    }
    // An XEmbed manager announces itself to X clients only; looking twice a second is cheap and ends
    // with the wait.
    poll_.setInterval(500);
    connect(&poll_, &QTimer::timeout, this, &TrayIcon::poll);
    poll_.start();
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, [this] { create(TrayHost::none); });
    bound_.start(hostWaitBound);
}

TrayIcon::~TrayIcon() {
    stopWaiting();
    delete icon_;
}

void TrayIcon::statusNotifierHostRegistered() {
    create(TrayHost::statusNotifier);
}

void TrayIcon::stopWaiting() {
    poll_.stop();
    bound_.stop();
    watcher_.reset();
    if (watchingHosts_)
        QDBusConnection::sessionBus().disconnect(
            QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
            QString::fromLatin1(kWatcherService), QString::fromLatin1(kHostRegistered), this,
            SLOT(statusNotifierHostRegistered()));
    watchingHosts_ = false;
}

void TrayIcon::poll() {
    if (xembedManagerPresent())
        create(TrayHost::xembed);
}

void TrayIcon::create(TrayHost host) {
    if (icon_)
        return;
    stopWaiting();
    host_ = host;
    icon_ = new QSystemTrayIcon(iconForSymbol(symbol_));
    icon_->setToolTip(QString::fromLatin1(kMenuBarTitle));
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT clicked();
    });
    icon_->show();
    Q_EMIT created(host);
}

void TrayIcon::setSymbol(const QString& symbolName) {
    if (symbol_ == symbolName)
        return;
    symbol_ = symbolName;
    if (icon_)
        icon_->setIcon(iconForSymbol(symbol_));
}

bool TrayIcon::isShown() const {
    return icon_ && (host_ != TrayHost::none || xembedManagerPresent());
}

QRect TrayIcon::geometry() const {
    return icon_ ? icon_->geometry() : QRect();
}

QIcon TrayIcon::iconForSymbol(const QString& symbolName) {
    const bool attention = symbolName == QLatin1String(kAttentionSymbol);
    // A light glyph on a dark plate (orange when something needs the user) reads on light and on dark
    // panels alike; a bare symbolic glyph vanishes on one of them.
    const QColor plate = attention ? QColor(0xd9, 0x6c, 0x00) : QColor(0x2f, 0x4a, 0x6b);
    QSvgRenderer renderer(ui::iconFileForSymbol(symbolName));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size * 0.22, size * 0.22);
        painter.fillPath(path, plate);
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        painter.drawPath(path);
        // The symbolic artwork is one dark colour: draw it, then paint it white through its own shape.
        QPixmap glyph(size, size);
        glyph.fill(Qt::transparent);
        {
            QPainter glyphPainter(&glyph);
            const qreal inset = size * 0.18;
            if (renderer.isValid())
                renderer.render(&glyphPainter, QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
            glyphPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            glyphPainter.fillRect(glyph.rect(), Qt::white);
        }
        painter.drawPixmap(0, 0, glyph);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace corvane::app
