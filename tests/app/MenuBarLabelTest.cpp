/*
 * Checks how the menu bar picks its symbol. A table of cases runs `app::needsAttention` over
 * tracked volumes, an optional announcement and the arrangement flag, then maps the result through
 * `app::menuBarSymbol`. A live `MenuBarLabel` is driven through the settings store and the
 * services of a `CoordinatorWorld`, and a signal spy counts its attention switches. A last test
 * renders both tray symbols at every size the icon offers and checks their pixels.
 */
#include "app/MenuBarLabel.h"
#include "app/TrayIcon.h"

#include "support/CoordinatorWorld.h"

#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <ostream>

using namespace corvane;
using corvane::test::sampleVolume;

namespace {

// Builds one sample volume; an empty `excluded` leaves the exclusion absent, which the cases treat
// as not excluded.
MountedVolume volume(bool mounted, std::optional<bool> excluded) {
    auto v = sampleVolume("/mnt/Media", "Media", "smb://alice@nas/Media", mounted);
    v.isExcluded = excluded;
    return v;
}

// An empty severity means no announcement at all, not one with a default severity.
std::optional<Announcement> notice(std::optional<Announcement::Severity> severity) {
    if (!severity)
        return std::nullopt;
    Announcement a;
    a.id = "n1";
    a.message = "Hello";
    a.severity = *severity;
    return a;
}

struct Case {
    const char* name;
    std::vector<MountedVolume> tracked;
    std::optional<Announcement::Severity> severity;
    bool arranging;
    bool attention;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class NeedsAttentionTest : public ::testing::TestWithParam<Case> {};

TEST_P(NeedsAttentionTest, PicksTheSymbol) {
    const Case& c = GetParam();
    const bool attention = app::needsAttention(c.tracked, notice(c.severity), c.arranging);
    EXPECT_EQ(attention, c.attention);
    EXPECT_EQ(app::menuBarSymbol(attention).toStdString(), c.attention
                                                               ? "externaldrive.trianglebadge.exclamationmark"
                                                               : "externaldrive.connected.to.line.below");
}

using S = Announcement::Severity;
// The cases' names become test names, so each must be unique and a valid identifier. Taken
// together they show that a down volume counts unless it is excluded, that only a critical notice
// counts, and that arranging alone is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, NeedsAttentionTest,
    ::testing::Values(Case{"Nothing", {}, std::nullopt, false, false},
                      Case{"AllMounted", {volume(true, std::nullopt)}, std::nullopt, false, false},
                      Case{"DownAndExcluded", {volume(false, true)}, std::nullopt, false, false},
                      Case{"DownExclusionAbsent", {volume(false, std::nullopt)}, std::nullopt, false, true},
                      Case{"DownNotExcluded", {volume(false, false)}, std::nullopt, false, true},
                      Case{"DownBesideExcluded",
                           {volume(false, true), volume(false, std::nullopt)},
                           std::nullopt,
                           false,
                           true},
                      Case{"InfoNotice", {}, S::info, false, false},
                      Case{"WarningNotice", {}, S::warning, false, false},
                      Case{"CriticalNotice", {}, S::critical, false, true},
                      Case{"Arranging", {}, std::nullopt, true, true},
                      Case{"ExcludedAndCriticalNotice", {volume(false, true)}, S::critical, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(MenuBarLabelTest, FollowsTheTrackedListAndTheArrangementFlag) {
    test::CoordinatorWorld world;
    SettingsStore& settings = world.useSettings();
    app::MenuBarLabel label(settings, *world.services);
    QSignalSpy changed(&label, &app::MenuBarLabel::needsAttentionChanged);
    EXPECT_FALSE(label.needsAttention());

    // Attention goes false, false, true, false, true, false across these steps. That is four
    // switches, which is the spy's expected count.
    settings.setTrackedVolumes({volume(false, true)});
    EXPECT_FALSE(label.needsAttention());
    settings.setTrackedVolumes({volume(false, std::nullopt)});
    EXPECT_TRUE(label.needsAttention());
    EXPECT_EQ(label.symbol(), QString("externaldrive.trianglebadge.exclamationmark"));
    settings.setTrackedVolumes({volume(true, std::nullopt)});
    EXPECT_FALSE(label.needsAttention());
    world.services->setDesktopArrangementActive(true);
    EXPECT_TRUE(label.needsAttention());
    world.services->setDesktopArrangementActive(false);
    EXPECT_FALSE(label.needsAttention());
    // One notification per switch, none for a change that keeps the symbol.
    EXPECT_EQ(changed.count(), 4);
}

TEST(TrayIconTest, BothSymbolsDrawAnOpaqueGlyphOnEverySize) {
    for (const char* symbol : {app::kNormalSymbol, app::kAttentionSymbol}) {
        QIcon icon = app::TrayIcon::iconForSymbol(QString::fromLatin1(symbol));
        ASSERT_FALSE(icon.availableSizes().isEmpty()) << symbol;
        // Each size gets its own pixmap, so a symbol that drew at only some sizes would fail here.
        for (QSize size : icon.availableSizes()) {
            QImage image = icon.pixmap(size).toImage();
            // The plate fills the middle, and the glyph puts white on it.
            EXPECT_EQ(qAlpha(image.pixel(size.width() / 2, 1)), 255) << symbol << " " << size.width();
            // A lightness above 230 counts as white, and the search stops at the first such pixel.
            bool white = false;
            for (int y = 0; y < image.height() && !white; ++y)
                for (int x = 0; x < image.width() && !white; ++x)
                    white = QColor(image.pixel(x, y)).lightness() > 230;
            EXPECT_TRUE(white) << symbol << " " << size.width();
        }
    }
}

} // namespace
