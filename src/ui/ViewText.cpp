/*
 * Holds the views' text and size helpers, all stateless functions of their arguments. They format
 * the ping interval, version and summary captions, and compute the Tracked Volumes tab's height.
 * They turn GVfs SMB mount folders into address labels. They also convert settings tabs and tour
 * pages to and from raw values, and supply each tour page's colour, symbol and texts.
 */
#include "ui/ViewText.h"
#include "ui/IntroductionPage.h"
#include "ui/SettingsTab.h"

#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <cmath>
#include <cstdint>

namespace corvane::ui {

// 45.7 truncates to 45 and gives "Every 45 seconds". 60 gives "Every 1 minute", 120 gives "Every 2
// minutes" and 90 gives "Every 1m 30s".
QString pingIntervalLabel(double seconds) {
    // Truncating a value outside the integer's range is undefined, so such a value is refused first.
    constexpr double limit = 9223372036854775808.0; // 2^63
    // 2^63 does not fit in int64 and is refused, but -2^63 does fit, hence the >= and the strict
    // <. NaN and infinities are refused too.
    if (!std::isfinite(seconds) || seconds >= limit || seconds < -limit)
        return QString::fromLatin1(unknownIntervalCaption);
    const auto s = static_cast<std::int64_t>(seconds);
    if (s <= 59)
        return QStringLiteral("Every %1 seconds").arg(s);
    if (s % 60 == 0) {
        const std::int64_t minutes = s / 60;
        return QStringLiteral("Every %1 minute%2").arg(minutes).arg(minutes == 1 ? "" : "s");
    }
    return QStringLiteral("Every %1m %2s").arg(s / 60).arg(s % 60);
}

QString versionString(const platform::Bundle& bundle) {
    const auto shortVersion = bundle.infoString("CFBundleShortVersionString");
    const auto build = bundle.infoString("CFBundleVersion");
    // Gives "1.2 (34)" with both keys present, or "? (?)" with neither.
    return QString::fromStdString(shortVersion.value_or("?")) + QStringLiteral(" (") +
           QString::fromStdString(build.value_or("?")) + QStringLiteral(")");
}

int trackedVolumesHeight(int tracked, int untracked) {
    const int n = tracked + untracked;
    // 54 per row, plus 64 of fixed space, or 128 when an untracked section shows. For example, (2,
    // 0) gives 172 and (2, 1) gives 290.
    if (n == 0)
        return 94;
    return 54 * n + (untracked > 0 ? 128 : 64);
}

QString summaryText(int tracked, int connected) {
    // Checked first, so that zero volumes never read "All 0 connected". (3, 3) gives "All 3
    // connected" and (3, 1) gives "1 of 3 connected".
    if (tracked == 0)
        return QStringLiteral("No volumes tracked");
    if (connected == tracked)
        return QStringLiteral("All %1 connected").arg(tracked);
    return QStringLiteral("%1 of %2 connected").arg(connected).arg(tracked);
}

QString mountFolderLabel(const QString& localPath) {
    QString path = localPath;
    // Trailing slashes are stripped but a lone "/" is kept, so that QFileInfo returns the last
    // component.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString folder = QFileInfo(path).fileName();

    const QLatin1String prefix("smb-share:");
    if (!folder.startsWith(prefix))
        return folder;
    // Comma-separated key=value pairs; GVfs percent-escapes a value's commas, equals signs and the like.
    QHash<QString, QString> fields;
    // "smb-share:domain=WG,server=nas,share=docs,user=alice,port=445" gives
    // "WG;alice@nas:445/docs". A repeated key keeps its last value.
    for (const QString& pair : folder.mid(prefix.size()).split(QLatin1Char(','))) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        // A pair with no '=' or with an empty key makes the whole folder name the label.
        if (equals <= 0)
            return folder;
        fields.insert(pair.left(equals), QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8()));
    }
    const QString server = fields.value(QStringLiteral("server"));
    const QString share = fields.value(QStringLiteral("share"));
    // Server and share are both required. Without either, the raw folder name is returned.
    if (server.isEmpty() || share.isEmpty())
        return folder;
    QString label;
    if (const QString user = fields.value(QStringLiteral("user")); !user.isEmpty()) {
        if (const QString domain = fields.value(QStringLiteral("domain")); !domain.isEmpty())
            label += domain + QLatin1Char(';');
        label += user + QLatin1Char('@');
    }
    label += server;
    if (const QString port = fields.value(QStringLiteral("port")); !port.isEmpty())
        label += QLatin1Char(':') + port;
    return label + QLatin1Char('/') + share;
}

QString rawValue(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("general");
    case SettingsTab::trackedVolumes:
        return QStringLiteral("trackedVolumes");
    case SettingsTab::updates:
        return QStringLiteral("updates");
    case SettingsTab::donation:
        return QStringLiteral("donation");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw) {
    // An exact, case-sensitive match against each tab in order.
    for (SettingsTab tab : allSettingsTabs)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

std::optional<IntroductionPage> introductionPageFromRawValue(int raw) {
    // Valid raw values run from 0 to introductionPageCount - 1.
    if (raw < 0 || raw >= introductionPageCount)
        return std::nullopt;
    return static_cast<IntroductionPage>(raw);
}

std::vector<IntroductionPage> introductionPages(const platform::DesktopWords& words) {
    std::vector<IntroductionPage> pages;
    // Assumes the enumerators are numbered 0 to introductionPageCount - 1 in tour order.
    for (int raw = 0; raw < introductionPageCount; ++raw) {
        const auto page = static_cast<IntroductionPage>(raw);
        if (page != IntroductionPage::desktop || words.keepsIconPositions)
            pages.push_back(page);
    }
    return pages;
}

IntroductionPageLook lookOf(IntroductionPage page) {
    // The colour names match SystemColors properties, and each symbol is a key of the Symbols
    // table.
    switch (page) {
    case IntroductionPage::welcome:
        return {"blue", "externaldrive.fill.badge.wifi", QStringLiteral("Welcome to Corvane"),
                QStringLiteral("Your SMB shares, always there when you need them.")};
    case IntroductionPage::consent:
        return {"indigo", "checkmark.shield.fill", QStringLiteral("You Choose What's Kept"),
                QStringLiteral("Nothing is tracked without your say so.")};
    case IntroductionPage::connected:
        return {"teal", "arrow.triangle.2.circlepath", QStringLiteral("Stays Connected"),
                QStringLiteral("Corvane looks after tracked shares in the background.")};
    case IntroductionPage::controls:
        return {"purple", "slider.horizontal.3", QStringLiteral("Control Each Volume"),
                QStringLiteral("Hover over a volume in the menu to show its buttons.")};
    case IntroductionPage::desktop:
        return {"orange", "menubar.dock.rectangle", QStringLiteral("Desktop Icons Stay Put"),
                QStringLiteral("Each volume's icon returns to its place after a remount.")};
    case IntroductionPage::setup:
        return {"green", "checklist", QStringLiteral("Set It Up"),
                QStringLiteral("Two optional choices for how Corvane starts.")};
    }
    // Reached only for a value outside the enumerators. The result is an empty look.
    return {};
}

} // namespace corvane::ui
