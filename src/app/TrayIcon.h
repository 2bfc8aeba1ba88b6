#pragma once

#include <QDBusServiceWatcher>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <memory>

namespace corvane::app {

// Which tray host the desktop offers. Qt settles on one the first time a tray icon (or the tray's
// availability) is looked at, and never shows an icon on a host that appeared later, so the host is
// found first.
enum class TrayHost { none, statusNotifier, xembed };

// A StatusNotifierItem watcher with a registered host on the session bus, else an XEmbed tray manager
// on the X display.
TrayHost currentTrayHost();

// The menu-bar label as a tray icon: the symbol on a plate that stands out on light and dark panels,
// "Corvane" as its tooltip and title (a tray slot is square: no title beside the icon). Made once a
// host is there; when none is, it waits for one (bounded, watching the bus and the display) and then
// makes the icon anyway, since an XEmbed host docks an icon made before it.
class TrayIcon final : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds hostWaitBound{10000};

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Makes the icon now when a host is there, else once one appears or the wait ends; `created`
    // follows either way. Connect to the signals first.
    void show();

    // The symbol to draw; may change at any time, also before the icon exists.
    void setSymbol(const QString& symbolName);
    // Whether the icon has been made (it may still not be on screen).
    bool isCreated() const { return icon_ != nullptr; }
    // Whether a host shows the icon: the one it was made for, or, made when none was there, an XEmbed
    // tray that came later (Qt makes an icon an item only where a host was there when it first looked).
    bool isShown() const;
    // Where the host shows the icon; empty when it does not say (StatusNotifierItem).
    QRect geometry() const;

    // The icon drawn for a symbol at the sizes panels ask for.
    static QIcon iconForSymbol(const QString& symbolName);

  Q_SIGNALS:
    void created(corvane::app::TrayHost host);
    // The user clicked the icon.
    void clicked();

  private Q_SLOTS:
    void statusNotifierHostRegistered();

  private:
    void poll();
    void create(TrayHost host);
    void stopWaiting();
    QString symbol_;
    QSystemTrayIcon* icon_ = nullptr;
    TrayHost host_ = TrayHost::none;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    bool watchingHosts_ = false;
    QTimer poll_;
    QTimer bound_;
};

} // namespace corvane::app
