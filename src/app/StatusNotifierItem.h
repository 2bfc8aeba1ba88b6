#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <memory>

class QDBusServiceWatcher;

namespace corvane::app {

// One image of an item's icon as panels read it: ARGB32 pixels in network byte order.
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// (icon name, icon images, title, text)
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps images;
    QString title;
    QString text;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

// The images of an icon at every size it has, as an item hands them to a panel.
StatusNotifierPixmaps statusNotifierPixmaps(const QIcon& icon);

// A tray icon as a StatusNotifierItem served by this process on the session bus: a title, a tooltip,
// icon images, an attention state and activation, without a menu. It registers with the panel's
// watcher whenever one appears on the bus, also long after the start and again after the watcher
// restarts, and says whether a panel (a host registered with that watcher) shows it.
class StatusNotifierItem final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* objectPath = "/StatusNotifierItem";
    static constexpr const char* interfaceName = "org.kde.StatusNotifierItem";

    // `id` names the application to the panel for good (it may keep per-item settings under it);
    // `title` is what the panel calls it.
    StatusNotifierItem(QDBusConnection bus, QString id, QString title, QObject* parent = nullptr);
    ~StatusNotifierItem() override;
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Serves the item and registers it with the watcher, now if one is there and whenever one comes;
    // false when the bus does not take it.
    bool start();

    void setIcon(const QIcon& icon);
    void setAttentionIcon(const QIcon& icon);
    // A panel draws the attention images while the item needs the user.
    void setNeedsAttention(bool needsAttention);

    // The name the item is served under.
    QString serviceName() const { return serviceName_; }
    // Whether the watcher has taken the item and a host has registered with it.
    bool isShown() const { return shown_; }

    // The item's side of the protocol, as its bus interface serves it.
    QString id() const { return id_; }
    QString title() const { return title_; }
    QString status() const;
    const StatusNotifierPixmaps& iconPixmaps() const { return icon_; }
    const StatusNotifierPixmaps& attentionIconPixmaps() const { return attentionIcon_; }
    StatusNotifierToolTip toolTip() const;
    void activate(int x, int y);

  Q_SIGNALS:
    // The panel's user clicked the icon; (x, y) is where the panel says it was, on the screen.
    void activated(QPoint position);
    void shownChanged(bool shown);

    // What the bus interface passes on to panels.
    void iconChanged();
    void attentionIconChanged();
    void statusChanged(const QString& status);

  private Q_SLOTS:
    void hostRegistered();

  private:
    void watcherOwnerChanged(const QString& newOwner);
    void registerWithWatcher();
    void askWhetherAHostIsRegistered();
    void setShown(bool shown);

    QDBusConnection bus_;
    QString id_;
    QString title_;
    QString serviceName_;
    StatusNotifierPixmaps icon_;
    StatusNotifierPixmaps attentionIcon_;
    bool needsAttention_ = false;
    bool served_ = false;
    bool ownsName_ = false;
    bool listening_ = false;
    // The registration the watcher has taken: none until it answers, and none again once it leaves.
    bool registered_ = false;
    bool shown_ = false;
    // Counts the watchers seen: an answer from one that has since gone is stale.
    quint64 watcherGeneration_ = 0;
    // Registrations tried with the watcher now there, and the next try after one was turned away.
    int attempts_ = 0;
    QTimer retry_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
};

} // namespace corvane::app

Q_DECLARE_METATYPE(corvane::app::StatusNotifierPixmap)
Q_DECLARE_METATYPE(corvane::app::StatusNotifierToolTip)
