#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <memory>

namespace corvane::app {

class StatusNotifierItem;

// Which tray host shows the icon: a panel hosting StatusNotifierItems, or an XEmbed tray manager on the X
// display.
enum class TrayHost { none, statusNotifier, xembed };

// A StatusNotifierItem watcher with a registered host on the session bus, else an XEmbed tray manager
// on the X display.
TrayHost currentTrayHost();

// The menu-bar label as a tray icon: the symbol on a plate that stands out on light and dark panels,
// "Corvane" as its tooltip and title (a tray slot is square: no title beside the icon). It is a
// StatusNotifierItem of its own wherever a panel hosts those, whenever that panel comes, and Qt's
// XEmbed icon where none does; never both at once. At the start it waits (bounded) for either host,
// then says what it found; a host that comes later still shows the icon, and says so.
class TrayIcon final : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds hostWaitBound{10000};

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon now when a host is there, else once one appears or the wait ends; `created`
    // follows either way, and `shown` for each host that shows it after that. Connect to the signals
    // first.
    void show();

    // The symbol to draw; may change at any time, also before the icon exists.
    void setSymbol(const QString& symbolName);
    // Whether a host shows the icon: a panel hosting the item, or an XEmbed tray docking Qt's icon.
    bool isShown() const;
    // Where the host shows the icon; empty when it does not say (StatusNotifierItem).
    QRect geometry() const;

    // The icon drawn for a symbol at the sizes panels ask for.
    static QIcon iconForSymbol(const QString& symbolName);

  Q_SIGNALS:
    void created(corvane::app::TrayHost host);
    // After `created`: another host shows the icon now (one came, or one that hosts items took over
    // from an XEmbed tray).
    void shown(corvane::app::TrayHost host);
    // The user clicked the icon.
    void clicked();

  private:
    void poll();
    // Ends the wait: shows the icon on the host there is and says which.
    void finishWaiting();
    // Shows the item where a panel hosts it, else Qt's icon; the host that shows either.
    TrayHost arrange();
    void makeXEmbedIcon();
    // After the wait: a host came or went.
    void settle();
    void stopWaiting();
    QString symbol_;
    std::unique_ptr<StatusNotifierItem> item_;
    // Qt's icon, for an XEmbed tray; made only when no panel hosts items, since where one does Qt would
    // make it an item of its own beside ours.
    QSystemTrayIcon* icon_ = nullptr;
    bool started_ = false;
    bool created_ = false;
    TrayHost host_ = TrayHost::none;
    QTimer poll_;
    QTimer bound_;
};

} // namespace corvane::app
