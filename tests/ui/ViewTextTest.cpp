/*
 * Table-driven checks of the pure helpers that turn stored values into the captions, sizes and
 * labels shown in the views. The helpers covered are the ping-interval caption, the
 * tracked-volumes list height, the version string read from bundle keys, the summary line,
 * mount-folder labels, and the raw-value mappings for settings tabs and introduction pages. Each
 * case lists an input with its exact expected result.
 */
#include "ui/ViewText.h"
#include "platform/Bundle.h"
#include "ui/IntroductionPage.h"
#include "ui/SettingsTab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane;

TEST(PingIntervalLabel, CaptionForEachStoredInterval) {
    const std::pair<double, const char*> cases[] = {
        {15, "Every 15 seconds"}, {45, "Every 45 seconds"}, {60, "Every 1 minute"},
        {75, "Every 1m 15s"},     {90.9, "Every 1m 30s"},   {120, "Every 2 minutes"},
        {285, "Every 4m 45s"},    {300, "Every 5 minutes"}, {10, "Every 10 seconds"},
        {400, "Every 6m 40s"},    {1, "Every 1 seconds"},   {59.99, "Every 59 seconds"},
    };
    for (const auto& [seconds, caption] : cases)
        EXPECT_EQ(ui::pingIntervalLabel(seconds), QString::fromUtf8(caption)) << seconds;
}

TEST(PingIntervalLabel, ValuesNoWholeNumberOfSecondsCanHoldGetAFixedCaption) {
    // Covers NaN, both infinities, 2^63 (just above the largest int64) and far larger magnitudes
    // of either sign.
    const double cases[] = {std::nan(""),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            9223372036854775808.0,
                            1e300,
                            -1e300};
    for (double seconds : cases)
        EXPECT_EQ(ui::pingIntervalLabel(seconds), "Interval unknown") << seconds;
    // The largest value below the limit still has its caption.
    EXPECT_TRUE(ui::pingIntervalLabel(9223372036854774784.0).startsWith("Every "));
}

TEST(TrackedVolumesHeight, FollowsBothLists) {
    // (1,1) and (0,2) both give 236 while (3,0) gives 226, so the height depends on how the
    // volumes split between the two lists, not just on their total.
    const std::tuple<int, int, int> cases[] = {
        {0, 0, 94}, {1, 0, 118}, {1, 1, 236}, {3, 0, 226}, {0, 2, 236}};
    for (const auto& [tracked, untracked, height] : cases)
        EXPECT_EQ(ui::trackedVolumesHeight(tracked, untracked), height) << tracked << " " << untracked;
}

TEST(VersionString, ShortVersionAndBuildWithAQuestionMarkForEachMissing) {
    platform::StaticBundle both{{{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "27"}}};
    EXPECT_EQ(ui::versionString(both), "1.4 (27)");
    platform::StaticBundle none;
    // Each missing key becomes "?" on its own, as the build-only case shows.
    EXPECT_EQ(ui::versionString(none), "? (?)");
    platform::StaticBundle buildOnly{{{"CFBundleVersion", "27"}}};
    EXPECT_EQ(ui::versionString(buildOnly), "? (27)");
}

TEST(SummaryText, CountsTrackedAndConnectedVolumes) {
    // Zero tracked volumes get their own wording, and "All" is used only when every tracked volume
    // is connected.
    const std::tuple<int, int, const char*> cases[] = {{0, 0, "No volumes tracked"},
                                                       {3, 3, "All 3 connected"},
                                                       {3, 1, "1 of 3 connected"},
                                                       {2, 0, "0 of 2 connected"}};
    for (const auto& [tracked, connected, text] : cases)
        EXPECT_EQ(ui::summaryText(tracked, connected), text);
}

TEST(MountFolderLabel, APlainFolderByItsNameAGvfsShareByItsAddress) {
    // A gvfs smb-share folder becomes an address: an optional "domain;" and "user@" go before the
    // server, ":port" follows it, and percent escapes in the share are decoded. A trailing slash
    // on a plain path is ignored.
    const std::pair<const char*, const char*> cases[] = {
        {"/Volumes/Media", "Media"},
        {"/Volumes/Media/", "Media"},
        {"/mnt/smb-share-notes", "smb-share-notes"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=docs", "nas/docs"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=docs,user=alice", "alice@nas/docs"},
        {"/run/user/1000/gvfs/smb-share:domain=WORK,server=nas,share=docs,user=alice", "WORK;alice@nas/docs"},
        {"/run/user/1000/gvfs/smb-share:port=14450,server=127.0.0.1,share=share,user=corvanesmb",
         "corvanesmb@127.0.0.1:14450/share"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=team%20files%2C%202024", "nas/team files, 2024"},
        // Without both a server and a share: the folder's own name.
        {"/run/user/1000/gvfs/smb-share:server=nas", "smb-share:server=nas"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share", "smb-share:server=nas,share"},
    };
    for (const auto& [path, label] : cases)
        EXPECT_EQ(ui::mountFolderLabel(QString::fromUtf8(path)), QString::fromUtf8(label)) << path;
}

TEST(SettingsTab, RawValuesRoundTripAndOtherTextsGiveNoTab) {
    const char* raws[] = {"general", "trackedVolumes", "updates", "donation"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ui::rawValue(ui::allSettingsTabs[i]), raws[i]);
        EXPECT_EQ(ui::settingsTabFromRawValue(raws[i]), ui::allSettingsTabs[i]);
    }
    // Matching is case-sensitive, and an empty string matches no tab.
    EXPECT_EQ(ui::settingsTabFromRawValue("General"), std::nullopt);
    EXPECT_EQ(ui::settingsTabFromRawValue(""), std::nullopt);
}

TEST(IntroductionPage, PagesZeroToFiveAndNoOthers) {
    EXPECT_EQ(ui::introductionPageFromRawValue(0), ui::IntroductionPage::welcome);
    EXPECT_EQ(ui::introductionPageFromRawValue(5), ui::IntroductionPage::setup);
    EXPECT_EQ(ui::introductionPageFromRawValue(6), std::nullopt);
    EXPECT_EQ(ui::introductionPageFromRawValue(-1), std::nullopt);
    const std::tuple<ui::IntroductionPage, const char*, const char*, const char*> looks[] = {
        {ui::IntroductionPage::welcome, "blue", "externaldrive.fill.badge.wifi", "Welcome to Corvane"},
        {ui::IntroductionPage::consent, "indigo", "checkmark.shield.fill", "You Choose What's Kept"},
        {ui::IntroductionPage::connected, "teal", "arrow.triangle.2.circlepath", "Stays Connected"},
        {ui::IntroductionPage::controls, "purple", "slider.horizontal.3", "Control Each Volume"},
        {ui::IntroductionPage::desktop, "orange", "menubar.dock.rectangle", "Desktop Icons Stay Put"},
        {ui::IntroductionPage::setup, "green", "checklist", "Set It Up"},
    };
    for (const auto& [page, color, symbol, title] : looks) {
        // Each page's look pairs a colour name, a symbol name and a title; colour and symbol are C
        // strings, compared by content.
        const auto look = ui::lookOf(page);
        EXPECT_STREQ(look.color, color);
        EXPECT_STREQ(look.symbol, symbol);
        EXPECT_EQ(look.title, title);
    }
}
