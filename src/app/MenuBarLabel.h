#pragma once

#include "announcements/Announcement.h"
#include "model/MountedVolume.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {
class AppServices;
class SettingsStore;
} // namespace corvane

namespace corvane::app {

inline constexpr const char* kMenuBarTitle = "Corvane";
inline constexpr const char* kNormalSymbol = "externaldrive.connected.to.line.below";
inline constexpr const char* kAttentionSymbol = "externaldrive.trianglebadge.exclamationmark";

// Whether the menu-bar icon shows the warning symbol: a tracked volume is down and not excluded, a
// critical notice is showing, or desktop icons are being put back. The first test that holds decides.
bool needsAttention(const std::vector<MountedVolume>& trackedVolumes,
                    const std::optional<Announcement>& visibleAnnouncement, bool desktopArrangementActive);

inline QString menuBarSymbol(bool attention) {
    return QString::fromLatin1(attention ? kAttentionSymbol : kNormalSymbol);
}

// The menu-bar label's state: follows the tracked list, the visible notice and the arrangement flag,
// and says when the symbol changes. It shows nothing itself; the tray icon draws it.
class MenuBarLabel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool needsAttention READ needsAttention NOTIFY needsAttentionChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY needsAttentionChanged)

  public:
    MenuBarLabel(SettingsStore& settings, AppServices& services, QObject* parent = nullptr);

    bool needsAttention() const { return needsAttention_; }
    QString symbol() const { return menuBarSymbol(needsAttention_); }

  Q_SIGNALS:
    void needsAttentionChanged();

  private:
    void evaluate();
    SettingsStore& settings_;
    AppServices& services_;
    bool needsAttention_ = false;
};

} // namespace corvane::app
