#pragma once

#include "ui/Scene.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRect>
#include <QString>

namespace corvane {
class AppServices;
class SettingsStore;
} // namespace corvane

namespace corvane::platform {
class Bundle;
}

namespace corvane::runtime {
class Clock;
}

namespace corvane::ui {
class PasswordPrompt;
class ViewContext;
} // namespace corvane::ui

namespace corvane::app {

// The app's windows: the popover under the tray icon, the settings window, the introduction window
// and the About window, one of each, each handed one view context (the settings store, the
// coordinator, the volume lists and this scene). The views reach the app's window actions through it.
class Scenes final : public ui::Scene {
    Q_OBJECT

  public:
    Scenes(SettingsStore& settings, AppServices& services, ui::PasswordPrompt& passwordPrompt,
           const platform::Bundle& bundle, const runtime::Clock& clock, QObject* parent = nullptr);
    ~Scenes() override;

    // Shows the window with this identifier; false when it could not be made or shown.
    bool show(const QString& id);

    void openWindow(const QString& identifier) override { show(identifier); }
    void dismissWindow(const QString& identifier) override;
    void openSettings() override { show(QStringLiteral("settings")); }
    void showAboutPanel() override { show(QStringLiteral("about")); }
    void activate() override;
    // Asks the application to end (the will-terminate handling runs on the way out).
    void terminate() override;

    Q_INVOKABLE void closePopover();

    // Opens the popover under the icon at `iconGeometry` (at the pointer when the host gives none),
    // or closes it when it is open.
    void togglePopover(QRect iconGeometry);
    // Opens the popover under the icon at `iconGeometry` (where it last opened when the host gives
    // none), or raises it when it is open.
    void openPopover(QRect iconGeometry);
    // The popover's content as an ordinary window in the middle of the screen, for a desktop with no
    // tray to click; it stays until the user closes it. The icon's next click opens the popover again.
    void showStatusWindow();
    // Closes the status window, once the icon shows; the popover opens at the icon again.
    void closeStatusWindow();
    // Made ahead of the first click, so that the click only shows it.
    void preparePopover();
    QQuickWindow* window(const QString& id);

  Q_SIGNALS:
    void windowShown(const QString& id);

  private:
    // Where the window with this identifier is kept; none for an unknown identifier.
    QPointer<QQuickWindow>* slot(const QString& id);
    QQuickWindow* make(const QString& id);
    // The password dialog, made once its prompt first opens a request.
    void makePasswordDialog();
    // Places the popover for the icon at `iconGeometry` and keeps it placed there as it changes size.
    void place(QRect iconGeometry);
    void setPopoverAsWindow(bool asWindow);
    // Sizes the status window to its content: in the middle of the screen when it opens.
    void arrangeStatusWindow();

  private Q_SLOTS:
    // Sizes the popover to its content and places it at its icon: beside the icon, on the side with
    // more room, wholly on the icon's screen, its height capped at the room on that side.
    void arrangePopover();

  private:
    ui::PasswordPrompt& passwordPrompt_;
    ui::ViewContext* context_;
    QQmlEngine engine_;
    QPointer<QQuickWindow> popover_;
    QPointer<QQuickWindow> settingsWindow_;
    QPointer<QQuickWindow> introduction_;
    QPointer<QQuickWindow> about_;
    QPointer<QQuickWindow> passwordDialog_;
    // What the popover was last opened at; none until it first opens.
    QRect popoverAnchor_;
    // Whether the popover's window is shown as an ordinary window rather than at an icon.
    bool popoverAsWindow_ = false;
    // A click on the icon first takes activation from the open popover, which closes it; the click
    // itself must then not open it again.
    QElapsedTimer popoverClosedAt_;
};

} // namespace corvane::app
