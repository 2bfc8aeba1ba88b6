#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include <functional>

namespace corvane {
class AppServices;
class SettingsStore;
} // namespace corvane

namespace corvane::ui {
class PasswordPrompt;
}

namespace corvane::app {

// The app's windows: the popover under the tray icon, the settings window, the introduction window
// ("introduction") and the About window, one of each, each handed the settings store, the coordinator
// and this object. The views reach the app's window actions through it.
class Scenes final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kIntroductionId = "introduction";

    Scenes(SettingsStore& settings, AppServices& services, ui::PasswordPrompt& passwordPrompt,
           QObject* parent = nullptr);
    ~Scenes() override;

    // Opens the window with this identifier; false when it could not be made or shown.
    Q_INVOKABLE bool openWindow(const QString& id);
    Q_INVOKABLE void dismissWindow(const QString& id);
    Q_INVOKABLE void openSettings() { openWindow(QStringLiteral("settings")); }
    Q_INVOKABLE void showAbout() { openWindow(QStringLiteral("about")); }
    Q_INVOKABLE void closePopover();
    // Asks the application to end (the will-terminate handling runs on the way out).
    Q_INVOKABLE void quit();

    // Opens the popover under the icon at `iconGeometry` (at the pointer when the host gives none),
    // or closes it when it is open.
    void togglePopover(QRect iconGeometry);
    // Made ahead of the first click, so that the click only shows it.
    void preparePopover();
    QQuickWindow* window(const QString& id) const;

  Q_SIGNALS:
    void windowShown(const QString& id);

  private:
    QQuickWindow* make(const QString& id);
    void place(QQuickWindow* popover, QRect iconGeometry);

    SettingsStore& settings_;
    AppServices& services_;
    ui::PasswordPrompt& passwordPrompt_;
    QQmlEngine engine_;
    QPointer<QQuickWindow> popover_;
    QPointer<QQuickWindow> settingsWindow_;
    QPointer<QQuickWindow> introduction_;
    QPointer<QQuickWindow> about_;
    QPointer<QQuickWindow> passwordDialog_;
    // A click on the icon first takes activation from the open popover, which closes it; the click
    // itself must then not open it again.
    QElapsedTimer popoverClosedAt_;
};

} // namespace corvane::app
