#include "app/TrayIcon.h"

#include "app/MenuBarLabel.h"
#include "app/StatusNotifierItem.h"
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

// Whether a panel shows StatusNotifierItems: a watcher is on the bus and a host has registered with
// it. A watcher alone shows nothing.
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

TrayIcon::~TrayIcon() {
    stopWaiting();
    delete icon_;
}

void TrayIcon::show() {
    if (started_)
        return;
    started_ = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A panel starts its watcher, then registers as its host, at any time: the item registers with
        // each watcher that comes and shows once a host is there.
        item_ = std::make_unique<StatusNotifierItem>(bus, QStringLiteral("corvane"),
                                                     QString::fromLatin1(kMenuBarTitle));
        item_->setIcon(iconForSymbol(symbol_));
        item_->setAttentionIcon(iconForSymbol(QString::fromLatin1(kAttentionSymbol)));
        item_->setNeedsAttention(symbol_ == QLatin1String(kAttentionSymbol));
        connect(item_.get(), &StatusNotifierItem::activated, this, &TrayIcon::clicked);
        connect(item_.get(), &StatusNotifierItem::shownChanged, this, [this](bool itemShown) {
            if (created_)
                settle();
            else if (itemShown)
                finishWaiting();
        });
        if (!item_->start())
            item_.reset();
    }
    const bool itemHostThere = statusNotifierHostPresent();
    if (!itemHostThere && xembedManagerPresent()) {
        finishWaiting();
        return;
    }
    if (!itemHostThere) {
        // An XEmbed manager announces itself to X clients only; looking twice a second is cheap and ends
        // with the wait.
        poll_.setInterval(500);
        connect(&poll_, &QTimer::timeout, this, &TrayIcon::poll);
        poll_.start();
    }
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, &TrayIcon::finishWaiting);
    bound_.start(hostWaitBound);
}

void TrayIcon::stopWaiting() {
    poll_.stop();
    bound_.stop();
}

void TrayIcon::poll() {
    if (xembedManagerPresent())
        finishWaiting();
}

void TrayIcon::finishWaiting() {
    if (created_)
        return;
    stopWaiting();
    created_ = true;
    host_ = arrange();
    Q_EMIT created(host_);
}

TrayHost TrayIcon::arrange() {
    if (item_ && item_->isShown()) {
        if (icon_)
            icon_->hide();
        return TrayHost::statusNotifier;
    }
    // Qt decides once per process whether its icons are items: asked while a panel hosts them, it would
    // serve one of its own beside ours.
    if (!icon_ && !statusNotifierHostPresent())
        makeXEmbedIcon();
    if (!icon_)
        return TrayHost::none;
    // Made before any tray is there, it docks in one that comes later.
    icon_->show();
    return xembedManagerPresent() ? TrayHost::xembed : TrayHost::none;
}

void TrayIcon::makeXEmbedIcon() {
    icon_ = new QSystemTrayIcon(iconForSymbol(symbol_));
    icon_->setToolTip(QString::fromLatin1(kMenuBarTitle));
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT clicked();
    });
}

void TrayIcon::settle() {
    const TrayHost now = arrange();
    if (now == host_)
        return;
    host_ = now;
    if (now != TrayHost::none)
        Q_EMIT shown(now);
}

void TrayIcon::setSymbol(const QString& symbolName) {
    if (symbol_ == symbolName)
        return;
    symbol_ = symbolName;
    const QIcon icon = iconForSymbol(symbol_);
    if (item_) {
        item_->setIcon(icon);
        item_->setNeedsAttention(symbol_ == QLatin1String(kAttentionSymbol));
    }
    if (icon_)
        icon_->setIcon(icon);
}

bool TrayIcon::isShown() const {
    if (item_ && item_->isShown())
        return true;
    return icon_ && icon_->isVisible() && xembedManagerPresent();
}

QRect TrayIcon::geometry() const {
    // A panel hosting the item does not say where it shows it.
    if (item_ && item_->isShown())
        return {};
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
