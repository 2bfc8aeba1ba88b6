/*
 * Makes the app's QML windows on demand from one engine, each held in a QPointer slot chosen by an
 * id string, and places them on screen. Every way of showing a window goes through make, which
 * reuses the window a slot still holds. The popover doubles as the status window: popoverAsWindow_
 * and its "asWindow" property switch it between anchored at the tray icon and a free window.
 * arrangePopover runs again whenever the popover's content size changes.
 */
#include "app/Scenes.h"

#include "base/Log.h"
#include "model/SettingsStore.h"
#include "services/AppServices.h"
#include "ui/PasswordPrompt.h"
#include "ui/QmlSetup.h"
#include "ui/ViewContext.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QScreen>

#include <algorithm>

namespace corvane::app {

namespace {
const log::Logger& logger() {
    static const log::Logger instance("App");
    return instance;
}

// Knows the same ids as slot; make calls it only after slot has accepted the id.
QString sourceFor(const QString& id) {
    if (id == QLatin1String("popover"))
        return QStringLiteral("qrc:/qt/qml/Corvane/App/PopoverWindow.qml");
    if (id == QLatin1String("settings"))
        return QStringLiteral("qrc:/qt/qml/Corvane/App/SettingsWindow.qml");
    if (id == QLatin1String(ui::Scene::introductionWindow))
        return QStringLiteral("qrc:/qt/qml/Corvane/App/IntroductionWindow.qml");
    if (id == QLatin1String("about"))
        return QStringLiteral("qrc:/qt/qml/Corvane/App/AboutWindow.qml");
    return {};
}

// Less than this after the popover closed, a click on the icon is the click that closed it.
constexpr qint64 kClosingClickMs = 300;
} // namespace

Scenes::Scenes(SettingsStore& settings, AppServices& services, ui::PasswordPrompt& passwordPrompt,
               const platform::Bundle& bundle, const runtime::Clock& clock, QObject* parent)
    : ui::Scene(parent), passwordPrompt_(passwordPrompt),
      context_(new ui::ViewContext(settings, services, *this, bundle, clock, this)) {
    ui::prepareEngine(engine_);
    // The password dialog shows itself while its prompt has a request open. Most sessions never see
    // it: it is made when the first request opens, not before (its objects take about a megabyte).
    connect(&passwordPrompt_, &ui::PasswordPrompt::changed, this, [this] {
        if (passwordPrompt_.isOpen() && !passwordDialog_)
            makePasswordDialog();
    });
}

// On failure passwordDialog_ stays null, so the next change signal with a request open tries
// again.
void Scenes::makePasswordDialog() {
    QQmlComponent dialog(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Corvane/Ui/PasswordDialog.qml")));
    QObject* object = dialog.createWithInitialProperties({{"prompt", QVariant::fromValue(&passwordPrompt_)}});
    passwordDialog_ = qobject_cast<QQuickWindow*>(object);
    if (!passwordDialog_) {
        // An object that is not a window is deleted here, since nothing else holds it.
        delete object;
        logger().error("The password dialog could not be made: %{public}s",
                       dialog.errorString().toStdString());
    }
}

Scenes::~Scenes() {
    // Deleting a null pointer does nothing, so windows never made or already destroyed are
    // skipped.
    for (QQuickWindow* window : {popover_.data(), settingsWindow_.data(), introduction_.data(), about_.data(),
                                 passwordDialog_.data()})
        delete window;
}

// Null for any other id, which window, make, show and dismissWindow all treat as no window.
QPointer<QQuickWindow>* Scenes::slot(const QString& id) {
    if (id == QLatin1String("popover"))
        return &popover_;
    if (id == QLatin1String("settings"))
        return &settingsWindow_;
    if (id == QLatin1String(introductionWindow))
        return &introduction_;
    if (id == QLatin1String("about"))
        return &about_;
    return nullptr;
}

QQuickWindow* Scenes::window(const QString& id) {
    QPointer<QQuickWindow>* held = slot(id);
    return held ? held->data() : nullptr;
}

QQuickWindow* Scenes::make(const QString& id) {
    QPointer<QQuickWindow>* held = slot(id);
    if (!held)
        return nullptr;
    // An existing window is returned as is; initial properties apply only when it is first made.
    if (*held)
        return *held;
    const QString source = sourceFor(id);
    QQmlComponent component(&engine_, QUrl(source));
    QVariantMap properties{{"context", QVariant::fromValue(context_)}};
    if (id == QLatin1String("popover"))
        properties.insert("scenes", QVariant::fromValue(this));
    QObject* object = component.createWithInitialProperties(properties);
    auto* made = qobject_cast<QQuickWindow*>(object);
    if (!made) {
        delete object;
        logger().error("The window %{public}s could not be made: %{public}s", id.toStdString(),
                       component.errorString().toStdString());
        return nullptr;
    }
    *held = made;
    // Only the popover follows its content: each change of contentWidth or contentHeight
    // rearranges it.
    if (made == popover_)
        for (const char* size : {"contentWidth", "contentHeight"})
            QQmlProperty(made, QString::fromLatin1(size)).connectNotifySignal(this, SLOT(arrangePopover()));
    return made;
}

bool Scenes::show(const QString& id) {
    // Read before make, to know whether this call creates the window; only a newly made window
    // other than the popover is centred.
    const bool made = window(id) == nullptr;
    QQuickWindow* window = make(id);
    if (!window)
        return false;
    // A new window opens in the middle of the screen, whole; later it opens where the user left it.
    // The popover opens at its icon, or where it last was.
    if (window == popover_)
        place(popoverAnchor_);
    else if (made)
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // Example: area 1920x1040 at the origin, window 800x600, gives (560, 220); a window
            // wider than the area keeps the area's left edge through max(0, ...).
            const QRect area = screen->availableGeometry();
            window->setPosition(area.left() + std::max(0, (area.width() - window->width()) / 2),
                                area.top() + std::max(0, (area.height() - window->height()) / 2));
        }
    window->show();
    window->raise();
    window->requestActivate();
    Q_EMIT windowShown(id);
    // The launch task's openIntroduction returns this, so false there releases the held volume
    // prompts.
    return window->isVisible();
}

void Scenes::dismissWindow(const QString& identifier) {
    if (QQuickWindow* window = this->window(identifier))
        window->close();
}

void Scenes::activate() {
    // Only windows already visible are raised; the popover is not among them.
    for (QQuickWindow* window : {settingsWindow_.data(), introduction_.data(), about_.data()}) {
        if (window && window->isVisible()) {
            window->raise();
            window->requestActivate();
        }
    }
}

void Scenes::closePopover() {
    if (popover_ && popover_->isVisible()) {
        popover_->hide();
        // The time togglePopover reads to tell the closing click apart.
        popoverClosedAt_.start();
    }
}

void Scenes::terminate() {
    QCoreApplication::quit();
}

void Scenes::preparePopover() {
    make(QStringLiteral("popover"));
}

void Scenes::togglePopover(QRect iconGeometry) {
    if (popover_ && popover_->isVisible()) {
        closePopover();
        return;
    }
    // Example: closed 120 ms ago, 120 < 300, so the click is dropped; from 300 ms on it opens
    // again.
    if (popoverClosedAt_.isValid() && popoverClosedAt_.elapsed() < kClosingClickMs)
        return;
    openPopover(iconGeometry);
}

void Scenes::openPopover(QRect iconGeometry) {
    QQuickWindow* popover = make(QStringLiteral("popover"));
    if (!popover)
        return;
    if (popoverAsWindow_ && popover->isVisible())
        popover->hide(); // a window's flags change while it is hidden
    setPopoverAsWindow(false);
    // An invalid or empty icon rectangle falls back to the last anchor, and place falls back
    // further to the pointer when that anchor is invalid too.
    place(iconGeometry.isValid() && !iconGeometry.isEmpty() ? iconGeometry : popoverAnchor_);
    popover->show();
    popover->raise();
    popover->requestActivate();
    Q_EMIT windowShown(QStringLiteral("popover"));
}

void Scenes::showStatusWindow() {
    QQuickWindow* popover = make(QStringLiteral("popover"));
    if (!popover)
        return;
    // Switching into window mode hides and arranges once; already in it, the window is only shown
    // again where it stands.
    if (!popoverAsWindow_) {
        popover->hide();
        setPopoverAsWindow(true);
        arrangePopover();
    }
    popover->show();
    popover->raise();
    popover->requestActivate();
    Q_EMIT windowShown(QStringLiteral("popover"));
}

void Scenes::closeStatusWindow() {
    // Nothing happens unless the popover is currently the status window, so one opened at the icon
    // stays open.
    if (!popover_ || !popoverAsWindow_)
        return;
    popover_->hide();
    setPopoverAsWindow(false);
}

void Scenes::setPopoverAsWindow(bool asWindow) {
    popoverAsWindow_ = asWindow;
    // Callers reach this only after the popover has been made.
    popover_->setProperty("asWindow", asWindow);
}

void Scenes::place(QRect iconGeometry) {
    // A host that reports no geometry (StatusNotifierItem) was clicked where the pointer is.
    popoverAnchor_ =
        iconGeometry.isValid() && !iconGeometry.isEmpty() ? iconGeometry : QRect(QCursor::pos(), QSize(1, 1));
    arrangePopover();
}

void Scenes::arrangePopover() {
    // In window mode the anchor plays no part.
    if (popover_ && popoverAsWindow_) {
        arrangeStatusWindow();
        return;
    }
    if (!popover_ || !popoverAnchor_.isValid())
        return;
    const QRect anchor = popoverAnchor_;
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int gap = 4;
    // Below an icon in the upper half of the screen, above one in the lower half.
    const bool below = anchor.center().y() < area.center().y();
    // QRect::bottom is inclusive, hence the +1. Example: area rows 0 to 1079, anchor bottom 27,
    // gap 4: below, room 1079 - 31 + 1 = 1049; an anchor with top 1050 gets 1050 - 4 - 0 = 1046
    // above it.
    const int room = below ? area.bottom() - (anchor.bottom() + gap) + 1 : anchor.top() - gap - area.top();
    popover_->setProperty("availableHeight", std::max(room, 0));
    const int width = std::min(popover_->property("contentWidth").toInt(), area.width());
    const int height = std::min(popover_->property("contentHeight").toInt(), area.height());
    int x = anchor.center().x() - width / 2;
    int y = below ? anchor.bottom() + gap : anchor.top() - gap - height;
    // The upper bound never falls below the lower, which std::clamp requires. Example: anchor
    // centre x 1900, width 400, area 0 to 1919: x 1700 becomes 1520.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - width + 1));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - height + 1));
    // Moved to the anchor's screen before the geometry is set, so the coordinates apply on that
    // screen.
    if (popover_->screen() != screen)
        popover_->setScreen(screen);
    popover_->setGeometry(x, y, width, height);
}

void Scenes::arrangeStatusWindow() {
    // A visible window is measured on the screen it is on, a hidden one on the primary screen.
    QScreen* screen = popover_->isVisible() ? popover_->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Room for a long list, yet plainly a window on the screen rather than the screen.
    popover_->setProperty("availableHeight", area.height() * 3 / 4);
    const int width = std::min(popover_->property("contentWidth").toInt(), area.width());
    const int height = std::min(popover_->property("contentHeight").toInt(), area.height());
    if (popover_->isVisible()) {
        // Where the user put it; only its size follows the content.
        popover_->resize(width, height);
        return;
    }
    // A hidden status window opens centred, with the same max(0, ...) guard as in show.
    popover_->setGeometry(area.left() + std::max(0, (area.width() - width) / 2),
                          area.top() + std::max(0, (area.height() - height) / 2), width, height);
}

} // namespace corvane::app
