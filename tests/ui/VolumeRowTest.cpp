/*
 * Tests the QML row that shows one tracked volume. The fixture builds a volume record from a
 * RowState and wraps it in a ui::VolumeItem that reads the manual scheduler's clock. It then loads
 * a VolumeRow through the harness, passing the item and three flags as initial properties. Each
 * test looks up child items by objectName and checks their visibility, text, colour, geometry or
 * tooltips. Several tests advance the scheduler, hide the row or hide its window to check when the
 * status line's age is worked out again.
 */
#include "runtime/ManualScheduler.h"
#include "support/QmlHarness.h"
#include "ui/SystemColors.h"
#include "ui/VolumeItem.h"

#include <QQmlProperty>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <set>

// Imports the statically linked plugin so that `import Corvane.Ui` in the inline QML snippets
// resolves to the VolumeRow type.
Q_IMPORT_QML_PLUGIN(Corvane_UiPlugin)

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// The inputs for one load. The defaults describe a mounted volume with a remount URL, no exclusion
// setting, no remounts and no hover. Tests override fields with designated initializers, which
// must name them in this declaration order.
struct RowState {
    bool mounted = true;
    std::string name = "Team Files";
    std::string path = "/Volumes/Team Files-1";
    bool withURL = true;
    // Copied unchanged into the record. The colour test shows that nullopt gives the exclude
    // button its secondary tint and hides the excluded badge, while true tints it orange and shows
    // the badge.
    std::optional<bool> excluded = std::nullopt;
    std::int64_t remountCount = 0;
    bool needsPassword = false;
    bool passwordNotSaved = false;
    bool hovered = false;
};

class VolumeRowTest : public ::testing::Test {
  protected:
    // Supplies both the wall time stored as lastPingedAt and the clock the item reads, so
    // advancing it ages the ping that the row displays.
    runtime::ManualScheduler scheduler;
    test::QmlHarness harness;
    // Handed to QML only as a raw QObject pointer, so the fixture keeps it alive. Assigning a new
    // item in load destroys the previous one.
    std::unique_ptr<ui::VolumeItem> item;

    // Fills a fresh record with a new id on every call. Returns the harness's loaded root item,
    // which the tests assert is non-null before using it.
    QQuickItem* load(const RowState& s) {
        MountedVolume v;
        v.id = QUuid::createUuid();
        v.localPath = s.path;
        v.displayName = s.name;
        v.isMounted = s.mounted;
        // When withURL is false the remount URL is left unset, and a down row then offers no Mount
        // button.
        if (s.withURL)
            v.remountURL = Url::parse("smb://alice@nas/Team%20Files");
        v.isExcluded = s.excluded;
        v.remountCount = s.remountCount;
        // Dating the last ping 42 s before the scheduler's wall time is why a freshly loaded
        // mounted row reads "Pinged 42s ago".
        v.lastPingedAt = scheduler.wallNow() - 42s;
        // The item is created before the QML load, so the pointer passed as "volume" is already
        // valid when the row is constructed.
        item = std::make_unique<ui::VolumeItem>(v, scheduler.clock());
        // forceHover puts the row in its hovered layout without a pointer. needsPassword and
        // passwordNotSaved come straight from the state rather than from the record.
        return harness.load(R"(
import QtQuick
import Corvane.Ui
VolumeRow { width: 288; animated: false }
)",
                            {{"volume", QVariant::fromValue<QObject*>(item.get())},
                             {"needsPassword", s.needsPassword},
                             {"passwordNotSaved", s.passwordNotSaved},
                             {"forceHover", s.hovered}});
    }
    // The buttons shown, in their order, with their help texts.
    std::vector<std::pair<QString, QString>> buttons() {
        // Returns an empty list when the whole button group is hidden, which is what the
        // not-hovered case expects. Otherwise it walks the group's contentItem children, so the
        // pairs follow layout order, and buttons hidden for the current state leave no entry.
        std::vector<std::pair<QString, QString>> out;
        auto* group = harness.find("rowButtons");
        if (!group->isVisible())
            return out;
        auto* layout = group->property("contentItem").value<QQuickItem*>();
        for (auto* child : layout->childItems())
            if (child->isVisible())
                out.emplace_back(child->objectName(), child->property("helpText").toString());
        return out;
    }
    // Both helpers find items by objectName through the harness, which is why every checked
    // element has an objectName in the QML.
    bool shown(const char* name) { return harness.find(name)->isVisible(); }
    QString text(const char* name) { return harness.find(name)->property("text").toString(); }
};

// Drives a table of states through the same fixture. The mounted case shows Unmount before Save
// Password; a down volume swaps Unmount for Mount only when it has a remount URL. Exclude and
// Remove always close the list.
TEST_F(VolumeRowTest, HoveredButtonsFollowTheVolumesStateInTheirOrder) {
    using Buttons = std::vector<std::pair<QString, QString>>;
    const QString exclude = "Exclude Team Files from auto-remount, mount-at-login, and keep-alive";
    const QString remove = "Stop tracking this volume";
    struct Case {
        const char* name;
        RowState state;
        Buttons expected;
    };
    const Case cases[] = {
        {"mounted, password not saved",
         {.mounted = true, .passwordNotSaved = true, .hovered = true},
         {{"unmountButton", "Unmount Team Files"},
          {"savePasswordButton", "Save the password for Team Files…"},
          {"excludeButton", exclude},
          {"removeButton", remove}}},
        {"down, with a remount URL",
         {.mounted = false, .hovered = true},
         {{"mountButton", "Mount Team Files"}, {"excludeButton", exclude}, {"removeButton", remove}}},
        {"down, without a remount URL",
         {.mounted = false, .withURL = false, .hovered = true},
         {{"excludeButton", exclude}, {"removeButton", remove}}},
        {"excluded",
         {.excluded = true, .hovered = true},
         {{"unmountButton", "Unmount Team Files"},
          {"excludeButton", "Resume auto-remount, mount-at-login, and keep-alive for Team Files"},
          {"removeButton", remove}}},
        {"not hovered", {.passwordNotSaved = true}, {}},
    };
    // SCOPED_TRACE tags any failure with the case name. ASSERT_TRUE stops the test at the first
    // load that yields no root.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.state));
        EXPECT_EQ(buttons(), c.expected);
    }
}

TEST_F(VolumeRowTest, ButtonColoursAndBadges) {
    // Being excluded and having an unsaved password together show both badges and make the
    // save-password and exclude buttons orange next to a red Unmount.
    ASSERT_TRUE(load({.excluded = true, .passwordNotSaved = true, .hovered = true}));
    auto tint = [&](const char* name) { return harness.find(name)->property("tint").value<QColor>(); };
    // The named colours, in the light scheme the views start in.
    ui::SystemColors light;
    light.setDark(false);
    EXPECT_EQ(tint("unmountButton"), light.red());
    EXPECT_EQ(tint("savePasswordButton"), light.orange());
    EXPECT_EQ(tint("excludeButton"), light.orange());
    EXPECT_TRUE(shown("excludedBadge"));
    EXPECT_TRUE(shown("passwordBadge"));
    EXPECT_EQ(harness.find("excludedBadge")->property("helpText").toString(),
              "Excluded from auto-remount, mount-at-login, and keep-alive");

    // With the exclusion unset and the password saved, the exclude button falls back to the
    // secondary colour and both badges hide.
    ASSERT_TRUE(load({.excluded = std::nullopt, .hovered = true}));
    EXPECT_EQ(tint("excludeButton"), light.secondary());
    EXPECT_FALSE(shown("excludedBadge"));
    EXPECT_FALSE(shown("passwordBadge"));
}

// A count of 0 hides the counter and 1 shows it with the text "1". Hover hides it even at 3,
// because the buttons then occupy the trailing slot.
TEST_F(VolumeRowTest, TheRemountCounterShowsFromOneAndHidesWhileHovered) {
    ASSERT_TRUE(load({.remountCount = 0}));
    EXPECT_FALSE(shown("remountCounter"));
    ASSERT_TRUE(load({.remountCount = 1}));
    EXPECT_TRUE(shown("remountCounter"));
    EXPECT_EQ(text("remountCount"), "1");
    EXPECT_EQ(harness.find("remountCounter")->property("helpText").toString(),
              "1 automatic remount(s) this session");
    ASSERT_TRUE(load({.remountCount = 3, .hovered = true}));
    EXPECT_FALSE(shown("remountCounter"));
}

// needsPassword affects the status line only while the volume is down. A mounted volume keeps
// showing its ping age, and a down one without the flag reads "Disconnected".
TEST_F(VolumeRowTest, PasswordNeededShowsOnlyWhileTheVolumeIsDown) {
    ASSERT_TRUE(load({.mounted = false, .needsPassword = true}));
    EXPECT_EQ(text("statusLine"), "Password needed");
    ui::SystemColors light;
    light.setDark(false);
    EXPECT_EQ(harness.find("statusLine")->property("color").value<QColor>(), light.orange());
    ASSERT_TRUE(load({.mounted = true, .needsPassword = true}));
    EXPECT_EQ(text("statusLine"), "Pinged 42s ago");
    ASSERT_TRUE(load({.mounted = false}));
    EXPECT_EQ(text("statusLine"), "Disconnected");
}

// Advancing the clock by 20 s does not change the text on its own. Only the timer's tick re-reads
// the age: 42 + 20 = 62 s, which is shown as "Pinged 1m ago".
TEST_F(VolumeRowTest, TheStatusLineIsComputedAgainEverySecond) {
    ASSERT_TRUE(load({}));
    EXPECT_EQ(text("statusLine"), "Pinged 42s ago");
    scheduler.advance(20s);
    // The first QObject child of the status line is taken to be its timer, which the next checks
    // show repeats every 1000 ms.
    auto* timer = harness.find("statusLine")->findChild<QObject*>();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->property("interval").toInt(), 1000);
    EXPECT_TRUE(timer->property("running").toBool());
    // Emitting the timer's triggered signal directly stands in for one tick without waiting in
    // real time.
    QMetaObject::invokeMethod(timer, "triggered");
    EXPECT_EQ(text("statusLine"), "Pinged 1m ago");
}

TEST_F(VolumeRowTest, TheStatusLineIsRightAsSoonAsTheRowIsShownAgain) {
    ASSERT_TRUE(load({}));
    EXPECT_EQ(text("statusLine"), "Pinged 42s ago");
    // Hiding only the row, not the window, while the clock moves 20 s. The age must then be
    // recomputed on becoming visible, reaching 62 s, which reads as 1m.
    harness.root()->setVisible(false);
    scheduler.advance(20s);
    // Shown again: the age is the present one before any tick of the timer.
    harness.root()->setVisible(true);
    EXPECT_EQ(text("statusLine"), "Pinged 1m ago");
}

TEST_F(VolumeRowTest, TheStatusLineTicksOnlyWhileItsWindowIsShown) {
    ASSERT_TRUE(load({}));
    auto* timer = harness.find("statusLine")->findChild<QObject*>();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->property("running").toBool());
    // Hiding the window stops the timer, and showing it restarts the timer and refreshes the text
    // at once, again reaching 62 s.
    harness.root()->window()->hide();
    EXPECT_FALSE(timer->property("running").toBool());
    scheduler.advance(20s);
    // Shown again: the age is the present one before any tick of the timer.
    harness.root()->window()->show();
    EXPECT_TRUE(timer->property("running").toBool());
    EXPECT_EQ(text("statusLine"), "Pinged 1m ago");
}

TEST_F(VolumeRowTest, TheStatusLineFollowsTheRecordAtOnce) {
    ASSERT_TRUE(load({.mounted = true}));
    EXPECT_EQ(text("statusLine"), "Pinged 42s ago");
    // A local copy of the current record is changed and handed back through setVolume. The row
    // must reflect it without any timer tick.
    MountedVolume dropped = item->volume();
    dropped.isMounted = false;
    item->setVolume(dropped);
    EXPECT_EQ(text("statusLine"), "Disconnected");
    MountedVolume back = dropped;
    back.isMounted = true;
    // Setting the ping time to the scheduler's present wall time makes the expected age exactly 0
    // s.
    back.lastPingedAt = scheduler.wallNow();
    item->setVolume(back);
    EXPECT_EQ(text("statusLine"), "Pinged 0s ago");
}

TEST_F(VolumeRowTest, TheDotIsGreenExactlyWhenMountedAndSitsOffTheIconsCorner) {
    ui::SystemColors light;
    light.setDark(false);
    ASSERT_TRUE(load({.mounted = true}));
    EXPECT_EQ(harness.find("statusDotFill")->property("color").value<QColor>(), light.green());
    auto* icon = harness.find("driveIcon");
    auto* dot = harness.find("statusDot");
    // The dot's right and bottom edges sit 2 px beyond the 30 px icon. With a 9 px dot that places
    // its left edge at x = 30 + 2 − 9 = 23.
    EXPECT_EQ(icon->width(), 30);
    EXPECT_EQ(icon->height(), 30);
    EXPECT_EQ(dot->width(), 9);
    EXPECT_EQ(dot->x() + dot->width(), icon->width() + 2);
    EXPECT_EQ(dot->y() + dot->height(), icon->height() + 2);
    EXPECT_EQ(harness.find("statusDotRing")->property("border").value<QObject*>()->property("width").toReal(),
              1.5);
    // The icon's glass fill is found by objectName among the icon's descendants, and its corner
    // radius is checked separately from the row's 10 px background radius.
    auto* fill = icon->findChild<QQuickItem*>("glassCardFill");
    EXPECT_EQ(fill->property("radius").toReal(), 9);
    auto* row = harness.root();
    EXPECT_EQ(row->property("leftPadding").toReal(), 8);
    EXPECT_EQ(row->property("topPadding").toReal(), 5);
    EXPECT_EQ(harness.find("rowBackground")->property("radius").toReal(), 10);

    ASSERT_TRUE(load({.mounted = false}));
    // Any unmounted state turns the dot fill red, pairing with green while mounted.
    EXPECT_EQ(harness.find("statusDotFill")->property("color").value<QColor>(), light.red());
}

// Each case is first rendered to a named image. Then every shown text's right edge, mapped into
// row coordinates, must stay left of the trailing control and inside the row. The 0.01 allows for
// sub-pixel rounding.
TEST_F(VolumeRowTest, LongTextsShortenAndNeverRunUnderTheButtonsOrOffTheRow) {
    const std::string longName = "Quarterly Reports and Other Documents of the Finance Department";
    const std::string longPath = "/Volumes/quarterly-reports-finance-department-archive-2019";
    struct Case {
        const char* render;
        RowState state;
    };
    const Case cases[] = {
        {"row-long-name", {.name = longName, .path = longPath, .remountCount = 12}},
        {"row-long-name-hovered",
         {.name = longName, .path = longPath, .passwordNotSaved = true, .hovered = true}},
        {"row-sample-hovered", {.passwordNotSaved = true, .hovered = true}},
        {"row-long-folder-hovered",
         {.path = longPath, .excluded = true, .passwordNotSaved = true, .hovered = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.render);
        ASSERT_TRUE(load(c.state));
        harness.renderTo(c.render);
        auto* row = harness.root();
        auto right = [&](const char* name) {
            auto* item = harness.find(name);
            return item->mapToItem(row, QPointF(item->width(), 0)).x();
        };
        auto left = [&](const char* name) { return harness.find(name)->mapToItem(row, QPointF(0, 0)).x(); };
        // The trailing control is the button group while hovered and otherwise the remount
        // counter. The only non-hovered case has 12 remounts, so its counter is shown.
        const char* trailing = c.state.hovered ? "rowButtons" : "remountCounter";
        for (const char* text : {"volumeName", "folderName", "passwordBadge", "excludedBadge"}) {
            if (!shown(text))
                continue;
            EXPECT_LE(right(text), left(trailing) + 0.01) << text;
            EXPECT_LE(right(text), row->width()) << text;
        }
        // The trailing control must also leave at least 8 px free at the row's right edge.
        EXPECT_LE(right(trailing), row->width() - 8 + 0.01);
    }
    // A short name is never cut, not even by a fraction of a pixel.
    ASSERT_TRUE(load({}));
    harness.render();
    auto* name = harness.find("volumeName");
    EXPECT_FALSE(name->property("truncated").toBool());
    EXPECT_GE(name->width(), name->implicitWidth());
}

TEST_F(VolumeRowTest, ANameCutShortReadsInFullInATooltip) {
    const std::string longName = "Quarterly Reports and Other Documents of the Finance Department";
    // The name's tooltip, while it shows.
    auto nameTip = [&]() -> QObject* {
        for (QQuickItem* child : harness.find("volumeName")->childItems())
            if (QString::fromLatin1(child->metaObject()->className()).startsWith("HelpTip"))
                return child->property("item").value<QObject*>();
        return nullptr;
    };
    ASSERT_TRUE(load({.name = longName}));
    // The window is activated first, since an item can hold active focus only in an active window.
    ASSERT_TRUE(harness.activate());
    harness.render();
    // While unfocused, a truncated name shows no tooltip. The tip appears only once the row holds
    // focus.
    ASSERT_TRUE(harness.find("volumeName")->property("truncated").toBool());
    EXPECT_FALSE(nameTip());
    // With keyboard focus on the row (as under the pointer) the whole name shows over it.
    harness.root()->forceActiveFocus(Qt::TabFocusReason);
    harness.render();
    ASSERT_TRUE(nameTip());
    EXPECT_TRUE(nameTip()->property("visible").toBool());
    EXPECT_EQ(nameTip()->property("text").toString(), QString::fromStdString(longName));

    // A name shown whole needs none.
    ASSERT_TRUE(load({}));
    // The same focus on a row whose name fits still creates no popup.
    ASSERT_TRUE(harness.activate());
    harness.root()->forceActiveFocus(Qt::TabFocusReason);
    harness.render();
    EXPECT_FALSE(nameTip());
}

TEST_F(VolumeRowTest, AShortNameStaysWholeBesideALongFolderName) {
    // The share's own name is what the user reads; the folder gives way first.
    ASSERT_TRUE(load({.name = "share",
                      .path = "/Volumes/quarterly-reports-finance-department-archive-2019-and-2020",
                      .remountCount = 1}));
    harness.render();
    auto* name = harness.find("volumeName");
    // The name is expected whole while the folder beside it is truncated, showing which text gives
    // way first.
    EXPECT_FALSE(name->property("truncated").toBool());
    EXPECT_GE(name->width(), name->implicitWidth());
    EXPECT_TRUE(harness.find("folderName")->property("truncated").toBool());
}

TEST_F(VolumeRowTest, AGvfsShareIsNamedByItsAddressNotItsFolder) {
    // For a gvfs mount, the folder label is built from the server and share fields of the path's
    // last segment, "nas/docs", not from the segment itself.
    ASSERT_TRUE(load({.name = "docs", .path = "/run/user/1000/gvfs/smb-share:server=nas,share=docs"}));
    EXPECT_EQ(text("folderName"), "nas/docs");
    harness.renderTo("row-gvfs");
}

TEST_F(VolumeRowTest, AFolderPathEndingInASlashStillShowsItsName) {
    // The trailing slash is ignored, so the last non-empty segment, "Media", is shown.
    ASSERT_TRUE(load({.path = "/Volumes/Media/"}));
    EXPECT_EQ(text("folderName"), "Media");
}

TEST_F(VolumeRowTest, TheRingLiesOnTheDotsEdge) {
    ASSERT_TRUE(load({}));
    auto* ring = harness.find("statusDotRing");
    auto* dot = harness.find("statusDot");
    // The stroke's middle line is the circle's edge.
    EXPECT_EQ(ring->width() - 1.5, dot->width());
}

TEST_F(VolumeRowTest, EveryHelpTextShowsAsPlainText) {
    // A share's name comes from the server: markup in it is shown as it stands, and an image it names
    // is never fetched.
    const std::string name = R"(<b>Team</b><img src="http://127.0.0.1:9/pixel.png">)";
    ASSERT_TRUE(
        load({.name = name, .excluded = true, .remountCount = 2, .passwordNotSaved = true, .hovered = true}));
    ASSERT_TRUE(harness.activate());
    // The unmount button's tooltip shows while it has keyboard focus.
    auto* unmount = harness.find("unmountButton");
    unmount->forceActiveFocus(Qt::TabFocusReason);
    // The helpTip child is looked up by objectName under the focused button, and its text must
    // carry the raw markup unchanged.
    auto* tip = unmount->findChild<QObject*>("helpTip");
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->property("visible").toBool());
    EXPECT_EQ(tip->property("text").toString(), "Unmount " + QString::fromStdString(name));
    // Every tooltip of the row, shown in turn: the badges', the counter's, the name's and the buttons'.
    // A tip shows only over a control that is shown: the buttons while the row is hovered (Mount while
    // the volume is down), the counter while it is not. Keyboard focus that shows on one control keeps
    // the others' tips away, so no control has it here.
    std::set<QString> tips;
    // Both mount states are loaded because Mount and Unmount never show together, and the set
    // needs both of their texts.
    for (bool mounted : {true, false}) {
        ASSERT_TRUE(load({.mounted = mounted,
                          .name = name,
                          .excluded = true,
                          .remountCount = 2,
                          .passwordNotSaved = true,
                          .hovered = true}));
        std::vector<QQuickItem*> all;
        // std::function lets the lambda call itself. The walk is depth-first over all descendants,
        // so tips nested inside buttons or layouts are reached.
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* from) {
            for (auto* child : from->childItems()) {
                all.push_back(child);
                collect(child);
            }
        };
        collect(harness.root());
        for (bool hovered : {true, false}) {
            // Toggling forceHover on the loaded row switches between the buttons and the counter
            // without reloading.
            harness.root()->setProperty("forceHover", hovered);
            for (QQuickItem* helpTip : all) {
                // Tips whose parent control is hidden are skipped, because the row does not show
                // them.
                if (!QString::fromLatin1(helpTip->metaObject()->className()).startsWith("HelpTip") ||
                    !helpTip->parentItem()->isVisible())
                    continue;
                QQmlProperty::write(helpTip, "shown", true);
                auto* popup = helpTip->property("item").value<QObject*>();
                // Streaming the tip's text into the assertion names which tip failed to create a
                // popup.
                ASSERT_TRUE(popup) << helpTip->property("text").toString().toStdString();
                auto* content = popup->property("contentItem").value<QQuickItem*>();
                ASSERT_TRUE(content);
                // The popup's content must be plain text and match the tip's text exactly, so
                // markup from the share name is never interpreted.
                EXPECT_EQ(content->property("textFormat").toInt(), Qt::PlainText);
                EXPECT_EQ(content->property("text").toString(), helpTip->property("text").toString());
                // The set collapses the same text seen under several states, leaving one entry per
                // distinct tooltip.
                tips.insert(helpTip->property("text").toString());
                // Closing each tip before the next one keeps one tip open at a time.
                QQmlProperty::write(helpTip, "shown", false);
            }
        }
    }
    // Five buttons, two badges, the name and the counter.
    EXPECT_EQ(tips.size(), 9u);
}

// A warning from QML fails the test (see the test main).
TEST_F(VolumeRowTest, AVolumeGivenAfterCreationPrintsNoErrors) {
    // Loaded with no initial properties, so the row starts without a volume and is rendered once
    // in that state.
    auto* row = harness.load(R"(
import QtQuick
import Corvane.Ui
VolumeRow { width: 288; animated: false }
)");
    ASSERT_TRUE(row);
    harness.render();
    MountedVolume v;
    v.id = QUuid::createUuid();
    v.localPath = "/Volumes/Media";
    v.displayName = "Media";
    // Stored in the fixture so that the object outlives the row that points at it.
    item = std::make_unique<ui::VolumeItem>(v, scheduler.clock());
    // Set after creation and rendered again, and the name must then follow the new volume.
    row->setProperty("volume", QVariant::fromValue<QObject*>(item.get()));
    harness.render();
    EXPECT_EQ(text("volumeName"), "Media");
}

// Writes one image per listed state. The check only requires that each render produced a non-null
// image.
TEST_F(VolumeRowTest, Renders) {
    struct Render {
        const char* name;
        RowState state;
    };
    const Render renders[] = {
        {"row-mounted", {}},
        {"row-unmounted-with-url", {.mounted = false}},
        {"row-excluded", {.excluded = true}},
        {"row-password-not-saved", {.passwordNotSaved = true}},
        {"row-password-needed", {.mounted = false, .needsPassword = true}},
        {"row-hovered", {.passwordNotSaved = true, .hovered = true}},
        {"row-remount-count", {.remountCount = 4}},
    };
    for (const auto& r : renders) {
        ASSERT_TRUE(load(r.state));
        EXPECT_FALSE(harness.renderTo(r.name).isNull()) << r.name;
    }
}

} // namespace
