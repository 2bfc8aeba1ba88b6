/*
 * Tests the status popover, the settings window and the introduction tour as loaded QML views,
 * wired to a simulated coordinator world, a scene that records the calls it receives, and one
 * lazily built view context. Each test changes state through the world's settings store and
 * services, or invokes QML methods and signals directly. It then runs the simulated scheduler
 * until it is idle or quiet and checks item properties, the recorded scene calls and the simulated
 * machine's mount state. Several tests also render light and dark images. The context must exist
 * before any view loads, and `load` and `loadPlain` both build it on demand.
 */
#include "support/CoordinatorWorld.h"
#include "support/QmlHarness.h"
#include "support/RecordingScene.h"
#include "ui/LinkOpener.h"
#include "ui/SystemColors.h"
#include "ui/ViewContext.h"

#include <QAccessible>
#include <QQmlProperty>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <set>

// Links the statically built UI plugin, so the `import Corvane.Ui` line that `load` prepends
// resolves inside the harness's engine.
Q_IMPORT_QML_PLUGIN(Corvane_UiPlugin)

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// The views on the real coordinator, running on the simulated machine.
class ViewsTest : public ::testing::Test {
  protected:
    // Holds the simulated machine, the settings store, the services, the scheduler and the
    // announcement fetcher that the tests drive and inspect.
    test::CoordinatorWorld world;
    // Collects, in order, the names of the window and app actions the views ask for (such as
    // "openSettings" or "dismissWindow introduction"), so tests can compare the whole sequence.
    test::RecordingScene scene;
    // Built by the first `makeContext` call and kept for the rest of the test. It is declared
    // after `world` and `scene`, so it is destroyed before the objects it was given references to.
    std::unique_ptr<ui::ViewContext> context;
    // Declared last, so it is destroyed first, while the context that its loaded view holds is
    // still alive.
    test::QmlHarness harness;

    // Idempotent: tests that edit the store before loading call it early, and later `load` calls
    // reuse the same context.
    ui::ViewContext& makeContext() {
        // Creates the store only when absent, so a test that already set one up keeps it.
        if (!world.settings)
            world.useSettings();
        if (!context)
            context = std::make_unique<ui::ViewContext>(*world.settings, *world.services, scene,
                                                        world.sim.bundle, world.scheduler.clock());
        return *context;
    }
    // Wraps the type in a one-object QML document with animations switched off, plus any extra
    // bindings, and hands the context in as the `context` initial property. For example,
    // `load("StatusMenuView", "maximumHeight: 500")` compiles `StatusMenuView { animated: false;
    // maximumHeight: 500 }`. Tests treat a null result as a failed load.
    QQuickItem* load(const QString& type, const QString& extra = {}) {
        makeContext();
        return harness.load("import QtQuick\nimport Corvane.Ui\n" + type + " { animated: false; " + extra +
                                " }",
                            {{"context", QVariant::fromValue<QObject*>(context.get())}});
    }
    // Same as `load`, but leaves `animated` unset, so the view keeps whatever its own default is.
    QQuickItem* loadPlain(const QString& type, const QString& extra = {}) {
        makeContext();
        return harness.load("import QtQuick\nimport Corvane.Ui\n" + type + " { " + extra + " }",
                            {{"context", QVariant::fromValue<QObject*>(context.get())}});
    }
    std::vector<QQuickItem*> items() { return harness.items(); }
    QQuickItem* find(const QString& name) { return harness.find(name); }
    // Expects the named item to exist; callers check presence with `shown` or `find` first where
    // it may be absent.
    QString text(const char* name) { return find(name)->property("text").toString(); }
    // False both for a missing item and for one that exists but is hidden, so tests can assert
    // absence and hiding with one call.
    bool shown(const char* name) {
        auto* item = find(name);
        return item && item->isVisible();
    }
    // Items of the view whose objectName starts with `prefix`, in tree order.
    std::vector<QQuickItem*> named(const QString& prefix) {
        // Scans every item the harness reports each time it is called, so the result reflects the
        // view as it is at that moment.
        std::vector<QQuickItem*> out;
        for (auto* item : items())
            if (item->objectName().startsWith(prefix))
                out.push_back(item);
        return out;
    }
    // Rows are named by a section prefix plus the volume id without braces: "row:" in the popover,
    // "tracked:" and "untracked:" in the track-volumes list. The result is null once the row is
    // gone.
    QQuickItem* row(const MountedVolume& v, const QString& prefix = "row:") {
        return find(prefix + v.id.toString(QUuid::WithoutBraces));
    }
    // Emits the button's `clicked` signal directly, with no pointer events. A failed null check
    // ends only this helper, not the calling test.
    void click(QQuickItem* button) {
        ASSERT_TRUE(button);
        QMetaObject::invokeMethod(button, "clicked");
    }
    // Looks up the SystemColors singleton registered under Corvane.Ui 1.0 in the harness's own
    // engine, so switching its scheme changes the loaded view.
    ui::SystemColors* colors() {
        int id = qmlTypeId("Corvane.Ui", 1, 0, "SystemColors");
        return harness.engine().singletonInstance<ui::SystemColors*>(id);
    }
    // Throws std::out_of_range when the store holds fewer than i + 1 tracked volumes.
    const MountedVolume& tracked(std::size_t i) { return world.settings->trackedVolumes().at(i); }
    // Replaces the whole tracked list with one sample volume per flag, named from the four-entry
    // table. At most four flags fit. For example, {true, false} gives Alpha mounted at
    // /Volumes/Alpha and Beta not mounted, each with an smb remount URL of its own name.
    void setMounted(std::vector<bool> mounted) {
        std::vector<MountedVolume> list;
        const char* names[] = {"Alpha", "Beta", "Gamma", "Delta"};
        for (std::size_t i = 0; i < mounted.size(); ++i)
            list.push_back(test::sampleVolume("/Volumes/" + std::string(names[i]), names[i],
                                              "smb://alice@nas/" + std::string(names[i]), mounted[i]));
        world.settings->setTrackedVolumes(list);
    }
    // Renders in both schemes.
    void renderBoth(const QString& name) {
        // The window background is set from the scheme before each render, so the image shows the
        // view on the colour it would sit on.
        auto* window = harness.root()->window();
        for (bool dark : {false, true}) {
            colors()->setDark(dark);
            window->setColor(colors()->windowBackground());
            // File names take the scheme and scale, e.g. "popover-empty-dark@2x" when
            // QT_SCALE_FACTOR is 2.
            QImage image = harness.renderTo(name + (dark ? "-dark" : "-light") + scaleSuffix());
            EXPECT_FALSE(image.isNull());
        }
        // Returns to the light scheme, so later checks and renders in the same test start from
        // light.
        colors()->setDark(false);
    }
    static QString scaleSuffix() {
        // Only an exact "2" adds the suffix; any other value, or none, leaves the names plain.
        return qEnvironmentVariable("QT_SCALE_FACTOR") == "2" ? QStringLiteral("@2x") : QString();
    }
    // Every button of the view, shown or not: the items drawn, and those that popups (the menus) keep
    // in the object tree.
    std::vector<QQuickItem*> buttons() {
        // The set removes items found by both searches. Because it orders by pointer, the result
        // is not in tree order.
        std::set<QQuickItem*> all;
        for (auto* item : items())
            all.insert(item);
        for (auto* item : harness.root()->findChildren<QQuickItem*>())
            all.insert(item);
        std::vector<QQuickItem*> out;
        for (auto* item : all)
            if (item->inherits("QQuickAbstractButton"))
                out.push_back(item);
        return out;
    }
};

// ---- the popover

TEST_F(ViewsTest, SummaryCountsTrackedAndMountedVolumes) {
    // Builds the store before `setMounted` is used below; the loaded view then follows every later
    // store change without a reload.
    makeContext();
    ASSERT_TRUE(load("StatusMenuView"));
    // With nothing tracked, the summary reads as empty, and the empty state replaces the list.
    EXPECT_EQ(text("summary"), "No volumes tracked");
    EXPECT_TRUE(shown("emptyState"));
    EXPECT_FALSE(shown("volumeList"));

    struct Case {
        std::vector<bool> mounted;
        const char* summary;
    };
    // The summary reads "All N connected" only when every tracked volume is mounted, and "m of n
    // connected" otherwise, zero included.
    const Case cases[] = {{{true, true, true}, "All 3 connected"},
                          {{true, false, false}, "1 of 3 connected"},
                          {{false, false}, "0 of 2 connected"}};
    for (const auto& c : cases) {
        // Each case replaces the tracked list of the live view and checks the summary it produces.
        setMounted(c.mounted);
        EXPECT_EQ(text("summary"), c.summary);
        EXPECT_FALSE(shown("emptyState"));
    }
    // An excluded mounted volume counts in both numbers.
    setMounted({true, false});
    // Alpha is the mounted one of the pair, so excluding it leaves the count at 1 of 2.
    world.settings->setExcluded(true, "/Volumes/Alpha");
    EXPECT_EQ(text("summary"), "1 of 2 connected");
}

TEST_F(ViewsTest, OneRowPerTrackedVolumeInTheStoresOrderWithItsPasswordFlags) {
    // Passed as Media, Docs, Photos, yet the rows come out Docs, Media, Photos, which is the order
    // the store itself returns, so `tracked(0)` is Docs.
    world.trackConnected({"Media", "Docs", "Photos"});
    // Marks the first stored volume as having no saved password before the view loads, so the flag
    // is present from the first row built.
    world.services->editVolumesWithoutSavedPassword([&](auto& set) { set.insert(tracked(0).localPath); });
    ASSERT_TRUE(load("StatusMenuView"));
    EXPECT_EQ(text("summary"), "All 3 connected");
    std::vector<QString> names;
    for (auto* item : named("row:"))
        names.push_back(item->property("name").toString());
    EXPECT_EQ(names, (std::vector<QString>{"Docs", "Media", "Photos"}));
    EXPECT_TRUE(row(tracked(0))->property("passwordNotSaved").toBool());
    EXPECT_FALSE(row(tracked(1))->property("passwordNotSaved").toBool());

    // Added after loading: the row picks up the needs-password flag from the live service without
    // a reload.
    world.services->editVolumesNeedingPassword([&](auto& set) { set.insert(tracked(1).localPath); });
    EXPECT_TRUE(row(tracked(1))->property("needsPassword").toBool());
}

TEST_F(ViewsTest, TheSortByWarningShowsExactlyWhileFinderArrangesTheDesktop) {
    ASSERT_TRUE(load("StatusMenuView"));
    EXPECT_FALSE(shown("sortByWarning"));
    world.services->setDesktopArrangementActive(true);
    EXPECT_TRUE(shown("sortByWarning"));
    EXPECT_EQ(
        text("sortByText"),
        QString::fromUtf8("Finder's Desktop \"Sort By\" is on, so saved icon positions can't be restored. "
                          "Turn it off in Finder ▸ View ▸ Show View Options (Sort By: None) to restore "
                          "positions."));
    // Rendering lays the items out, so their y positions are real before the two are compared.
    harness.render();
    // The warning sits above the header, not below it.
    EXPECT_LT(find("sortByWarning")->y(), find("header")->y());
    world.services->setDesktopArrangementActive(false);
    EXPECT_FALSE(shown("sortByWarning"));
}

TEST_F(ViewsTest, RowActionsReachTheCoordinatorAndTheStore) {
    world.trackConnected({"Media", "Docs"});
    ASSERT_TRUE(load("StatusMenuView"));
    // A copy, so its id and path stay usable after the store rewrites its list.
    const MountedVolume docs = tracked(0);

    // Toggling exclusion of a volume whose flag is absent stores true, then false.
    ASSERT_FALSE(docs.isExcluded.has_value());
    // Invokes the row's QML function directly, with no button press.
    QMetaObject::invokeMethod(row(docs), "toggleExclude");
    EXPECT_EQ(tracked(0).isExcluded, std::optional<bool>(true));
    QMetaObject::invokeMethod(row(docs), "toggleExclude");
    EXPECT_EQ(tracked(0).isExcluded, std::optional<bool>(false));

    // Unmount runs the coordinator's unmount in a task of its own.
    QMetaObject::invokeMethod(row(docs), "manualUnmount");
    // The unmount runs as a scheduled task; running the scheduler for up to a simulated minute
    // lets it finish before the machine is checked.
    world.scheduler.runUntilQuiet(1min);
    EXPECT_FALSE(world.machine.isMounted(docs.localPath));

    // Remove takes the volume out of the list; the share stays mounted.
    const MountedVolume media = tracked(1);
    // Removal also runs through the scheduler. Afterwards only Docs is left, Media's row is gone,
    // and its share is still mounted.
    QMetaObject::invokeMethod(row(media), "remove");
    world.scheduler.runUntilQuiet(1min);
    ASSERT_EQ(world.settings->trackedVolumes().size(), 1u);
    EXPECT_EQ(tracked(0).localPath, docs.localPath);
    EXPECT_FALSE(row(media));
    EXPECT_TRUE(world.machine.isMounted(media.localPath));
}

TEST_F(ViewsTest, MountWithoutARemountURLDoesNothing) {
    makeContext();
    // No remount URL and not mounted: the row has nothing to mount from.
    auto v = test::sampleVolume("/Volumes/Lost", "Lost", std::nullopt, false);
    world.settings->setTrackedVolumes({v});
    ASSERT_TRUE(load("StatusMenuView"));
    QMetaObject::invokeMethod(row(v), "manualMount");
    world.scheduler.runUntilQuiet(1min);
    // Nothing happens at all: no alert, no mount, and nothing logged.
    EXPECT_TRUE(world.alertsShown().empty());
    EXPECT_FALSE(world.machine.isMounted("/Volumes/Lost"));
    EXPECT_TRUE(world.log().empty());
}

TEST_F(ViewsTest, RowsAreUpdatedInPlaceSoHoverSurvivesARefresh) {
    world.trackConnected({"Media", "Docs"});
    ASSERT_TRUE(load("StatusMenuView"));
    QQuickItem* before = row(tracked(0));
    // Stands in for the pointer resting on the row, so the row shows its buttons as it would under
    // hover.
    before->setProperty("forceHover", true);
    // A reconcile after a ping rewrites the whole list with new ping times.
    world.scheduler.advance(30s);
    auto list = world.settings->trackedVolumes();
    for (auto& v : list)
        v.lastPingedAt = world.scheduler.wallNow();
    // Changes one visible value, so the test can tell that the reused row shows the new record.
    list[0].remountCount = 2;
    world.settings->setTrackedVolumes(list);
    // Same item pointer: rows keyed by an unchanged id are updated in place rather than rebuilt,
    // which is why hover and the buttons survive.
    EXPECT_EQ(row(tracked(0)), before);
    EXPECT_TRUE(before->property("isHovered").toBool());
    EXPECT_TRUE(before->findChild<QQuickItem*>("rowButtons")->isVisible());
    EXPECT_EQ(before->property("volume").value<ui::VolumeItem*>()->remountCount(), 2);
}

// At launch each tracked entry takes the record of its mounted volume, identity included, so every
// row is replaced; a row must not read its volume once that is gone (a warning fails the test).
TEST_F(ViewsTest, RowsWhoseVolumesTakeANewIdentityAreReplaced) {
    world.trackConnected({"Media", "Docs", "Photos"});
    ASSERT_TRUE(load("StatusMenuView"));
    // Drawing the rows once first makes the replacement below happen on rows that were really
    // shown.
    harness.render();
    auto list = world.settings->trackedVolumes();
    for (auto& v : list)
        v.id = QUuid::createUuid();
    world.settings->setTrackedVolumes(list);
    harness.render();
    // Exactly three rows, each found under its new id, so no row for an old id lingers.
    ASSERT_EQ(named("row:").size(), 3u);
    for (const auto& v : list)
        EXPECT_TRUE(row(v)) << v.displayName;
    EXPECT_EQ(text("summary"), "All 3 connected");
}

TEST_F(ViewsTest, EachShowingRefreshesTheAnnouncementsOnce) {
    ASSERT_TRUE(load("StatusMenuView"));
    // Lets the fetch that the first showing starts run to completion.
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.fetcher->fetches, 1);
    // Hiding and showing the root counts as a new showing, and it refreshes once more.
    harness.root()->setVisible(false);
    harness.root()->setVisible(true);
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.fetcher->fetches, 2);
}

TEST_F(ViewsTest, FooterAndHeaderActionsGoToTheScene) {
    ASSERT_TRUE(load("StatusMenuView"));
    click(find("settingsButton"));
    click(find("aboutButton"));
    // The menu is a popup kept in the object tree, so it is found with findChild rather than among
    // the drawn items.
    auto* menu = harness.root()->findChild<QObject*>("overflowMenu");
    ASSERT_TRUE(menu);
    // Emits each menu item's `triggered` signal directly, in the order the scene calls are
    // expected.
    for (const char* item : {"showIntroduction", "quit"})
        QMetaObject::invokeMethod(menu->findChild<QObject*>(item), "triggered");
    EXPECT_EQ(scene.calls,
              (QStringList{"openSettings", "showAboutPanel", "openWindow introduction", "terminate"}));
    // The label ends with a single ellipsis character, hence the UTF-8 literal.
    EXPECT_EQ(menu->findChild<QObject*>("checkForUpdates")->property("text").toString(),
              QString::fromUtf8("Check for Updates…"));
}

TEST_F(ViewsTest, ThePopoverIsCappedAtTheScreenAndItsListScrolls) {
    makeContext();
    std::vector<MountedVolume> many;
    // Twenty volumes named Share 100 to Share 119; every third one (i = 0, 3, …, 18, seven in all)
    // is not mounted.
    for (int i = 0; i < 20; ++i)
        many.push_back(test::sampleVolume("/Volumes/Share " + std::to_string(i),
                                          "Share " + std::to_string(100 + i),
                                          "smb://alice@nas/s" + std::to_string(i), i % 3 != 0));
    world.settings->setTrackedVolumes(many);
    ASSERT_TRUE(load("StatusMenuView", "maximumHeight: 500"));
    harness.render();
    // The popover keeps a fixed width of 300 whatever it holds.
    EXPECT_EQ(harness.root()->width(), 300);
    EXPECT_LE(harness.root()->implicitHeight(), 500);
    auto* list = find("volumeList");
    EXPECT_TRUE(list->property("interactive").toBool());
    // More content than height, and the list is interactive: the overflow scrolls inside the cap.
    EXPECT_GT(list->property("contentHeight").toReal(), list->height());
    renderBoth("popover-twenty-volumes");
}

TEST_F(ViewsTest, PopoverRenders) {
    struct Render {
        const char* name;
        std::function<void()> setup;
    };
    // The cases share one fixture and nothing is reset between them, so the three volumes set up
    // by the second case also appear in the banner and Sort By renders.
    const Render renders[] = {
        {"popover-empty", [] {}},
        {"popover-three-mixed",
         [&] {
             world.trackConnected({"Media", "Docs", "Photos"});
             auto list = world.settings->trackedVolumes();
             list[1].isMounted = false;
             list[2].isExcluded = true;
             list[0].remountCount = 3;
             world.settings->setTrackedVolumes(list);
             world.services->editVolumesWithoutSavedPassword([&](auto& s) { s.insert(list[0].localPath); });
         }},
        {"popover-banner",
         [&] {
             Announcement a;
             a.id = "n1";
             a.severity = Announcement::Severity::warning;
             a.message = "<b>Server maintenance</b> on Sunday: shares may drop for a few minutes.";
             world.fetcher->feed = a;
         }},
        {"popover-sort-by", [&] { world.services->setDesktopArrangementActive(true); }},
    };
    for (const auto& r : renders) {
        SCOPED_TRACE(r.name);
        // Reuses the context after the first case; each case's setup then runs against it before
        // the view is reloaded.
        makeContext();
        r.setup();
        ASSERT_TRUE(load("StatusMenuView"));
        // Lets the announcement fetch run, so the banner case has its feed shown before rendering.
        world.scheduler.runUntilIdle();
        EXPECT_EQ(harness.root()->width(), 300);
        renderBoth(r.name);
        if (std::string(r.name) == "popover-banner") {
            auto* message = find("bannerMessage");
            // Zero is Text.PlainText: the banner never interprets markup, so the bold tags of the
            // fed message are removed and not drawn.
            EXPECT_EQ(message->property("textFormat").toInt(), 0 /* PlainText */);
            EXPECT_EQ(message->property("text").toString(),
                      "Server maintenance on Sunday: shares may drop for a few minutes.");
        }
    }
}

// ---- keyboard and assistive access

TEST_F(ViewsTest, EveryButtonHasANameAndARoleForAssistiveTechnology) {
    world.trackConnected({"Media", "Docs"});
    // Adds an untracked share, so the settings view has Track buttons as well as Remove buttons.
    world.connect({"Photos"});
    // Fills the service's untracked list from the volumes the world knows, against the current
    // tracked list.
    world.services->updateUntrackedVolumes(world.knownVolumes(), *world.settings);
    world.services->editVolumesWithoutSavedPassword([&](auto& set) { set.insert(tracked(0).localPath); });
    world.services->setDesktopArrangementActive(true);
    // A notice with a link gives the popover a banner with a link and a close button to check as
    // well.
    world.fetcher->feedANoticeWithALink();
    for (const char* view : {"StatusMenuView", "SettingsView", "IntroductionView"}) {
        SCOPED_TRACE(view);
        // Each view is loaded without the animation override; later loads replace the earlier
        // view.
        ASSERT_TRUE(loadPlain(view));
        world.scheduler.runUntilIdle();
        harness.render();
        // Controls give themselves their names and roles when assistive technology comes on.
        QAccessible::setActive(true);
        const auto found = buttons();
        // At least six buttons per view, so a lookup that finds almost nothing fails rather than
        // passing empty.
        EXPECT_GE(found.size(), 6u);
        for (QQuickItem* button : found) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(accessible);
            const QString what = button->objectName() + " (" + button->metaObject()->className() + ")";
            // Whitespace alone does not count as a name.
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty()) << what.toStdString();
            EXPECT_NE(accessible->role(), QAccessible::NoRole) << what.toStdString();
            // Client is the generic role, so it is rejected along with no role at all, to force a
            // specific button role.
            EXPECT_NE(accessible->role(), QAccessible::Client) << what.toStdString();
        }
        // Turned off again, so the next view starts from the same inactive state that the controls
        // react to.
        QAccessible::setActive(false);
    }
}

TEST_F(ViewsTest, TheKeyboardReachesEveryRowAndItsActions) {
    world.trackConnected({"Media", "Docs"});
    ASSERT_TRUE(load("StatusMenuView"));
    // Gives the window active focus, so key presses reach the view.
    ASSERT_TRUE(harness.activate());
    const MountedVolume docs = tracked(0);
    const MountedVolume media = tracked(1);
    QQuickItem* first = row(docs);
    QQuickItem* unmount = first->findChild<QQuickItem*>("unmountButton");
    ASSERT_TRUE(unmount);

    // Tab reaches the first row (after the About button) and the row shows its buttons.
    for (int presses = 0; presses < 4 && !first->hasActiveFocus(); ++presses)
        harness.press(Qt::Key_Tab);
    ASSERT_TRUE(first->hasActiveFocus());
    EXPECT_TRUE(first->findChild<QQuickItem*>("rowButtons")->isVisible());
    // The arrows: Down to the next row and Up back; Right into the buttons and Left back to the row.
    harness.press(Qt::Key_Down);
    EXPECT_TRUE(row(media)->hasActiveFocus());
    // Moving focus to the next row hides the buttons of the row it left.
    EXPECT_FALSE(first->findChild<QQuickItem*>("rowButtons")->isVisible());
    harness.press(Qt::Key_Up);
    EXPECT_TRUE(first->hasActiveFocus());
    harness.press(Qt::Key_Right);
    EXPECT_TRUE(unmount->hasActiveFocus());
    EXPECT_TRUE(unmount->isVisible());
    // With focus, a button's help text shows as it does under the pointer.
    auto* tip = unmount->findChild<QObject*>("helpTip");
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->property("visible").toBool());
    // The tip names both the action and the volume.
    EXPECT_EQ(tip->property("text").toString(), "Unmount Docs");
    harness.press(Qt::Key_Left);
    EXPECT_TRUE(first->hasActiveFocus());

    // The next Tab goes to the row's first button, Unmount; Space presses it.
    harness.press(Qt::Key_Tab);
    ASSERT_TRUE(unmount->hasActiveFocus());
    EXPECT_TRUE(unmount->isVisible());
    harness.press(Qt::Key_Space);
    world.scheduler.runUntilQuiet(1min);
    // Only the focused row's volume is unmounted; the other stays mounted.
    EXPECT_FALSE(world.machine.isMounted(docs.localPath));
    EXPECT_TRUE(world.machine.isMounted(media.localPath));
}

// A button that hides itself once it has acted hands keyboard focus to the one that takes its place,
// and its tooltip goes with it.
TEST_F(ViewsTest, FocusMovesToTheButtonThatTakesTheFocusedOnesPlace) {
    world.trackConnected({"Media"});
    ASSERT_TRUE(load("StatusMenuView"));
    ASSERT_TRUE(harness.activate());
    const MountedVolume media = tracked(0);
    QQuickItem* row = this->row(media);
    auto* unmount = row->findChild<QQuickItem*>("unmountButton");
    auto* mount = row->findChild<QQuickItem*>("mountButton");
    // Whether a control's help text shows.
    auto tipShown = [](QQuickItem* control) {
        for (QQuickItem* child : control->childItems())
            if (QString::fromLatin1(child->metaObject()->className()).startsWith("HelpTip"))
                return child->property("active").toBool();
        return false;
    };
    // Tab focus, so the focus is the kind that shows and brings up the tip.
    unmount->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tipShown(unmount));

    harness.type(Qt::Key_Space);
    world.scheduler.runUntilQuiet(1min);
    // Delivers the queued events that move focus from the button now hidden to the one now shown.
    QCoreApplication::processEvents();
    ASSERT_FALSE(world.machine.isMounted(media.localPath));
    EXPECT_FALSE(unmount->isVisible());
    ASSERT_TRUE(mount->isVisible());
    EXPECT_TRUE(mount->hasActiveFocus());
    EXPECT_TRUE(mount->property("visualFocus").toBool());
    EXPECT_FALSE(tipShown(unmount));
    EXPECT_TRUE(tipShown(mount));
    // The tooltip that went is deleted by the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    renderBoth("focus-popover-after-unmount");

    // And back: Mount gives way to Unmount once the volume shows as mounted.
    harness.type(Qt::Key_Space);
    world.scheduler.runUntilQuiet(1min);
    ASSERT_TRUE(world.machine.isMounted(media.localPath));
    // The store's record is marked as mounted by hand; the switch back to the Unmount button is
    // checked after that change.
    auto list = world.settings->trackedVolumes();
    list[0].isMounted = true;
    world.settings->setTrackedVolumes(list);
    QCoreApplication::processEvents();
    ASSERT_TRUE(unmount->isVisible());
    EXPECT_TRUE(unmount->hasActiveFocus());
    EXPECT_FALSE(tipShown(mount));
    EXPECT_TRUE(tipShown(unmount));
}

TEST_F(ViewsTest, FocusFollowsAVolumeTrackedOrRemovedInTheSettings) {
    makeContext();
    world.connect({"Media", "Docs"});
    world.services->updateUntrackedVolumes(world.knownVolumes(), *world.settings);
    ASSERT_TRUE(loadPlain("TrackVolumesView"));
    ASSERT_TRUE(harness.activate());
    const MountedVolume first = world.services->untrackedVolumes().at(0);
    const MountedVolume second = world.services->untrackedVolumes().at(1);
    // Tracked, the volume's row moves to the other section: focus goes with it, to its Remove button.
    for (const MountedVolume& v : {first, second}) {
        row(v, "untracked:")->findChild<QQuickItem*>("trackButton")->forceActiveFocus(Qt::TabFocusReason);
        harness.type(Qt::Key_Space);
        // No scheduler run is needed: tracking moves the row between sections at once.
        ASSERT_TRUE(row(v, "tracked:"));
        auto* remove = row(v, "tracked:")->findChild<QQuickItem*>("removeButton");
        EXPECT_TRUE(remove->hasActiveFocus());
        EXPECT_TRUE(remove->property("visualFocus").toBool());
    }
    // Removed, it shows nowhere: focus goes to the row that took its place.
    const MountedVolume firstTracked = tracked(0);
    const MountedVolume secondTracked = tracked(1);
    row(firstTracked, "tracked:")
        ->findChild<QQuickItem*>("removeButton")
        ->forceActiveFocus(Qt::TabFocusReason);
    harness.type(Qt::Key_Space);
    // Removal does need the scheduler; the events processed after it move focus.
    world.scheduler.runUntilQuiet(1min);
    QCoreApplication::processEvents();
    ASSERT_FALSE(row(firstTracked, "tracked:"));
    auto* next = row(secondTracked, "tracked:")->findChild<QQuickItem*>("removeButton");
    EXPECT_TRUE(next->hasActiveFocus());
    EXPECT_TRUE(next->property("visualFocus").toBool());
}

// "Stop tracking" in the popover takes its row away: focus goes to the row that takes its place; from
// the last row, to the one before; from the only row, to the view's first control.
TEST_F(ViewsTest, FocusMovesOnWhenStopTrackingTakesItsRowAway) {
    world.trackConnected({"Media", "Docs", "Photos"});
    ASSERT_TRUE(load("StatusMenuView"));
    ASSERT_TRUE(harness.activate());
    struct Case {
        std::size_t removed;
        int focused; // the row, counted before the removal; -1 for the view's first control
    };
    // Three rows, in store order. Removing row 0 hands focus to old row 1. Of the two rows left,
    // removing the last (row 1) hands focus to row 0. Removing the only row left hands focus to
    // the About button, the view's first control.
    const Case cases[] = {{0, 1}, {1, 0}, {0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        // Taken fresh each round, since earlier rounds removed rows.
        const std::vector<QQuickItem*> rows = named("row:");
        ASSERT_GT(rows.size(), c.removed);
        // A guarded pointer, so if the expected item is deleted by the removal, the check below
        // fails instead of touching a deleted item.
        QPointer<QQuickItem> expected = c.focused >= 0 ? rows.at(c.focused) : find("aboutButton");
        // From the keyboard: the row, then its button.
        rows[c.removed]->forceActiveFocus(Qt::TabFocusReason);
        auto* remove = rows[c.removed]->findChild<QQuickItem*>("removeButton");
        ASSERT_TRUE(remove);
        remove->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(remove->hasActiveFocus());
        harness.type(Qt::Key_Space);
        world.scheduler.runUntilQuiet(1min);
        QCoreApplication::processEvents();
        ASSERT_EQ(named("row:").size(), rows.size() - 1);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(expected->hasActiveFocus());
        EXPECT_TRUE(expected->property("visualFocus").toBool());
    }
}

// A tooltip that the pointer brings up never covers the control that keyboard focus shows on; one
// that comes with keyboard focus, or with focus that does not show, still does.
TEST_F(ViewsTest, PointerTooltipsWaitWhileKeyboardFocusShowsElsewhere) {
    // A bare view with two buttons. The first tip is always asked to show, standing in for pointer
    // hover; the second shows only while its button's focus is visible.
    ASSERT_TRUE(harness.load(R"(
import QtQuick
import QtQuick.Controls
import Corvane.Ui
Row {
    Button { objectName: "hovered"; text: "A"; HelpTip { objectName: "hoverTip"; text: "A's help"; shown: true } }
    Button {
        id: focused
        objectName: "focused"
        text: "B"
        HelpTip { objectName: "focusTip"; text: "B's help"; shown: focused.visualFocus }
    }
}
)"));
    ASSERT_TRUE(harness.activate());
    auto tipShown = [&](const char* name) {
        // A tip's `item` property holds its popup, which may be null; such a tip counts as not
        // shown.
        auto* popup = harness.find<QObject>(name)->property("item").value<QObject*>();
        return popup && popup->property("visible").toBool();
    };
    EXPECT_TRUE(tipShown("hoverTip"));
    harness.find("focused")->forceActiveFocus(Qt::TabFocusReason);
    // Visible keyboard focus on the other button keeps the hover tip away, while the focus tip
    // shows.
    EXPECT_FALSE(tipShown("hoverTip"));
    EXPECT_TRUE(tipShown("focusTip"));
    // Focus on the hovered control itself, and focus that came from a click, keep nothing away.
    harness.find("hovered")->forceActiveFocus(Qt::TabFocusReason);
    // Focus on the hovered button itself does not hide its own tip.
    EXPECT_TRUE(tipShown("hoverTip"));
    // Focus given by the mouse does not show, so it does not hold the hover tip back either.
    harness.find("focused")->forceActiveFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(tipShown("hoverTip"));
}

TEST_F(ViewsTest, TheBannerLeavesOutWhatLooksLikeATagAndShowsTheRestAsPlainText) {
    struct Case {
        const char* message;
        const char* shown;
    };
    // Spans that look like tags are removed, links and line breaks included. A lone `<` or `>`
    // with spaces around it is not a tag and stays, and entities are shown as written, not
    // decoded.
    const Case cases[] = {
        {"<b>Server maintenance</b> on Sunday", "Server maintenance on Sunday"},
        {"Read <a href=\"https://example.com/\">the notes</a>.<br/>Thanks", "Read the notes.Thanks"},
        {"<img src=\"http://127.0.0.1:9/pixel.png\">Pictures off", "Pictures off"},
        {"Shares < 2 GB and > 1 MB stay", "Shares < 2 GB and > 1 MB stay"},
        {"&lt;b&gt; stays as written", "&lt;b&gt; stays as written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Announcement a;
        // The message itself is the id, so every case is a distinct announcement.
        a.id = c.message;
        a.severity = Announcement::Severity::info;
        a.message = c.message;
        world.fetcher->feed = a;
        // Reloaded each time; the fetch run that follows shows the new feed.
        ASSERT_TRUE(load("StatusMenuView"));
        world.scheduler.runUntilIdle();
        auto* message = find("bannerMessage");
        EXPECT_EQ(message->property("text").toString(), QString::fromUtf8(c.shown));
        EXPECT_EQ(message->property("textFormat").toInt(), 0 /* PlainText */);
    }
}

TEST_F(ViewsTest, AControlWithKeyboardFocusShowsIt) {
    world.trackConnected({"Media"});
    world.connect({"Photos"});
    world.services->updateUntrackedVolumes(world.knownVolumes(), *world.settings);
    world.fetcher->feedANoticeWithALink();
    // What is drawn before the control takes focus. A row shows its buttons under the pointer and
    // while it has focus: the focus indication is what is compared, so the row starts hovered.
    enum class Before { nothing, rowHovered, rowFocused };
    struct Case {
        const char* view;
        const char* control;
        Before before = Before::nothing;
        // The settings tab or tour page shown.
        int tabOrPage = 0;
        // Kept for people to look at.
        const char* render = nullptr;
    };
    // Each case names the view and the control to focus. Consecutive cases on the same view share
    // one load, and a case with `render` set also writes its image to a file.
    const Case cases[] = {
        {"StatusMenuView", "aboutButton"},
        {"StatusMenuView", "row:", Before::rowHovered, 0, "focus-popover-row"},
        {"StatusMenuView", "unmountButton", Before::rowFocused, 0, "focus-popover-row-button"},
        {"StatusMenuView", "settingsButton"},
        {"StatusMenuView", "menuButton"},
        {"StatusMenuView", "bannerLink", Before::nothing, 0, "focus-popover-link"},
        {"StatusMenuView", "bannerClose"},
        {"SettingsView", "tab:general", Before::nothing, 0, "focus-settings-tab"},
        {"SettingsView", "autoRemountSwitch", Before::nothing, 0, "focus-settings-switch"},
        {"SettingsView", "pingIntervalSlider"},
        {"SettingsView", "showIntroduction"},
        {"SettingsView", "removeButton", Before::nothing, 1},
        {"SettingsView", "trackButton", Before::nothing, 1},
        {"SettingsView", "checkInterval", Before::nothing, 2, "focus-settings-picker"},
        {"SettingsView", "checkForUpdates", Before::nothing, 2},
        {"SettingsView", "coffeeButton", Before::nothing, 3},
        {"IntroductionView", "skipButton"},
        {"IntroductionView", "dot2", Before::nothing, 0, "focus-tour-dot"},
        {"IntroductionView", "backButton", Before::nothing, 1},
        {"IntroductionView", "nextButton", Before::nothing, 1, "focus-tour-next"},
        {"IntroductionView", "turnOnButton", Before::nothing, 5},
    };
    // A control's help text also shows while it has focus; it is kept away here, so that what differs
    // is the focus indication itself.
    auto withoutHelpTips = [&] {
        for (QQuickItem* object : items())
            if (QString::fromLatin1(object->metaObject()->className()).startsWith("HelpTip"))
                QQmlProperty::write(object, "shown", false); // and its binding goes
    };
    QString loaded;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " " + c.control);
        // Reloads only when the view changes, so the cases of one view run on the same loaded
        // instance.
        if (loaded != c.view) {
            // The settings view is the one loaded without the animation override.
            ASSERT_TRUE(std::string(c.view) == "SettingsView" ? loadPlain(c.view) : load(c.view));
            ASSERT_TRUE(harness.activate());
            world.scheduler.runUntilIdle();
            loaded = c.view;
        }
        if (loaded == "SettingsView")
            harness.root()->setProperty("currentIndex", c.tabOrPage);
        if (loaded == "IntroductionView")
            QMetaObject::invokeMethod(harness.root(), "go", Q_ARG(QVariant, c.tabOrPage));
        // The tour's hidden sizing pages hold copies of the page's controls: the one shown is wanted.
        QQuickItem* shownPage = find("currentPage");
        QQuickItem* control = shownPage ? shownPage->findChild<QQuickItem*>(c.control) : nullptr;
        // Fallback: the first item whose name starts with the control's name, e.g. "row:" picks
        // the first popover row, and "removeButton" the first of its kind on the tracked tab.
        if (!control && !named(c.control).empty())
            control = named(c.control).front();
        ASSERT_TRUE(control);
        for (bool dark : {false, true}) {
            colors()->setDark(dark);
            harness.root()->window()->setColor(colors()->windowBackground());
            // Looked up anew for each scheme, in case the view rebuilt its rows.
            QQuickItem* row = named("row:").empty() ? nullptr : named("row:").front();
            if (row)
                row->setProperty("forceHover", c.before == Before::rowHovered);
            // This case is only used in the popover, where the rows exist.
            if (c.before == Before::rowFocused)
                row->forceActiveFocus(Qt::TabFocusReason);
            else
                harness.root()->forceActiveFocus(Qt::OtherFocusReason);
            withoutHelpTips();
            const QImage before = harness.render();
            control->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasActiveFocus());
            // Run again after the focus change, so every tip item present at that point is held
            // back too.
            withoutHelpTips();
            const QImage after = c.render ? harness.renderTo(QString::fromLatin1(c.render) +
                                                             (dark ? "-dark" : "-light") + scaleSuffix())
                                          : harness.render();
            // The two images must differ in each scheme: a focused control has to look different
            // from an unfocused one.
            EXPECT_NE(before, after) << (dark ? "dark" : "light");
        }
        colors()->setDark(false);
    }
}

TEST_F(ViewsTest, ThePingIntervalSliderAnswersHomeEndAndThePageKeys) {
    makeContext();
    // 120 s sits inside the slider's range, so the first step has room to move either way.
    world.settings->setPingInterval(120);
    ASSERT_TRUE(loadPlain("GeneralSettingsView"));
    ASSERT_TRUE(harness.activate());
    find("pingIntervalSlider")->forceActiveFocus(Qt::TabFocusReason);
    struct Case {
        Qt::Key key;
        int stored;
    };
    // A page is a minute; the arrows still step by 15 s; the ends hold.
    const Case cases[] = {{Qt::Key_PageUp, 180},  {Qt::Key_PageDown, 120}, {Qt::Key_End, 300},
                          {Qt::Key_PageUp, 300},  {Qt::Key_Left, 285},     {Qt::Key_Home, 15},
                          {Qt::Key_PageDown, 15}, {Qt::Key_Right, 30}};
    // Each key acts on the value left by the one before. The store and the slider must agree after
    // every press.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        harness.type(c.key);
        EXPECT_EQ(world.settings->pingInterval(), c.stored);
        EXPECT_EQ(find("pingIntervalSlider")->property("value").toInt(), c.stored);
    }
}

// ---- the settings window

TEST_F(ViewsTest, SettingsWindowStartsOnGeneralAndActivatesWhenShown) {
    ASSERT_TRUE(loadPlain("SettingsView"));
    EXPECT_EQ(harness.root()->property("currentIndex").toInt(), 0);
    // The settings window stays at most 400 wide.
    EXPECT_LE(harness.root()->width(), 400);
    harness.root()->setVisible(false);
    harness.root()->setVisible(true);
    // Only the re-showing is recorded: loading the window adds no call of its own.
    EXPECT_EQ(scene.calls, QStringList{"activate"});
}

TEST_F(ViewsTest, GeneralTabWritesOnlyOnTheUsersChange) {
    makeContext();
    // 400 s lies above the slider's top end of 300 seen in the key test.
    world.settings->setPingInterval(400);
    ASSERT_TRUE(loadPlain("GeneralSettingsView"));
    harness.render();
    // Showing a stored value outside the slider's range writes nothing.
    EXPECT_EQ(world.settings->pingInterval(), 400);
    // 400 s is shown as 6 minutes and 40 seconds (6 × 60 + 40) and left in the store untouched.
    EXPECT_EQ(text("pingIntervalCaption"), "Every 6m 40s");
    auto* slider = find("pingIntervalSlider");
    EXPECT_EQ(slider->width(), 180);
    slider->setProperty("value", 120);
    // Setting the value and then emitting `moved` mimics a drag. The store is written on `moved`,
    // so 120 reaches it and the caption becomes "Every 2 minutes".
    QMetaObject::invokeMethod(slider, "moved");
    EXPECT_EQ(world.settings->pingInterval(), 120);
    EXPECT_EQ(text("pingIntervalCaption"), "Every 2 minutes");
    // A store change made elsewhere flows back into the slider.
    world.settings->setPingInterval(45);
    EXPECT_EQ(slider->property("value").toReal(), 45);

    // The version reads "short version (build)" from the bundle's info keys, with "?" for either
    // key that is absent.
    EXPECT_EQ(text("version"),
              QString::fromStdString(world.sim.bundle.infoString("CFBundleShortVersionString").value_or("?") +
                                     " (" + world.sim.bundle.infoString("CFBundleVersion").value_or("?") +
                                     ")"));
    click(find("showIntroduction"));
    EXPECT_EQ(scene.calls, QStringList{"openWindow introduction"});
}

TEST_F(ViewsTest, AFailedLaunchAtLoginRegistrationShowsTheRevertedSwitch) {
    makeContext();
    // Makes registering as a login item fail, so turning the switch on cannot succeed.
    world.loginItems.registrationFails = true;
    ASSERT_TRUE(loadPlain("GeneralSettingsView"));
    auto* toggle = find("launchAtLoginSwitch");
    ASSERT_TRUE(toggle);
    // Flips the switch's state, then emits `toggled` as a user's click would, so the view's
    // handler runs.
    QMetaObject::invokeMethod(toggle, "toggle");
    QMetaObject::invokeMethod(toggle, "toggled");
    EXPECT_FALSE(world.settings->launchAtLoginEnabled());
    // The store stays off, and the switch goes back to unchecked, showing the failure.
    EXPECT_FALSE(toggle->property("checked").toBool());
    // The binding stays: a later change of the store shows.
    world.loginItems.registrationFails = false;
    world.settings->setLaunchAtLoginEnabled(true);
    // After the failure, the switch still follows the store, so its binding survived the revert.
    EXPECT_TRUE(toggle->property("checked").toBool());
}

TEST_F(ViewsTest, TrackAndRemoveMoveEntriesBetweenTheSectionsAtOnce) {
    makeContext();
    world.connect({"Media", "Docs"});
    // Both connected shares start untracked, so the tracked section is empty and both rows are
    // listed as not tracked.
    world.services->updateUntrackedVolumes(world.knownVolumes(), *world.settings);
    ASSERT_TRUE(loadPlain("TrackVolumesView"));
    EXPECT_TRUE(shown("noTrackedVolumes"));
    EXPECT_TRUE(shown("notTrackedSection"));
    ASSERT_EQ(named("untracked:").size(), 2u);
    const MountedVolume first = world.services->untrackedVolumes().at(0);

    // Tracking moves the row between sections at once, with no scheduler run needed.
    click(row(first, "untracked:")->findChild<QQuickItem*>("trackButton"));
    EXPECT_EQ(world.settings->trackedVolumes().size(), 1u);
    EXPECT_TRUE(row(first, "tracked:"));
    EXPECT_FALSE(row(first, "untracked:"));
    EXPECT_FALSE(shown("noTrackedVolumes"));

    // Tracking by identity: a volume that has left the list is not tracked, nor another in its place.
    world.services->requestTrackVolume(first.id.toString());
    world.services->requestTrackVolume(QUuid::createUuid().toString());
    EXPECT_EQ(world.settings->trackedVolumes().size(), 1u);

    click(row(first, "tracked:")->findChild<QQuickItem*>("removeButton"));
    // Removing does go through the scheduler before the store is empty again.
    world.scheduler.runUntilQuiet(1min);
    EXPECT_TRUE(world.settings->trackedVolumes().empty());
    EXPECT_FALSE(row(first, "tracked:"));
    EXPECT_TRUE(shown("noTrackedVolumes"));
}

TEST_F(ViewsTest, UpdatesTabFollowsTheAutomaticCheckSwitch) {
    auto& updater = world.services->updaterController();
    updater.setAutomaticallyChecksForUpdates(false);
    // Both values are set before the view loads; while automatic checks are off, the picker is
    // disabled and the stored 1234 is not rewritten.
    updater.setUpdateCheckInterval(1234);
    ASSERT_TRUE(loadPlain("UpdateSettingsView"));
    EXPECT_FALSE(find("automaticDownloads")->isEnabled());
    auto* picker = find("checkInterval");
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_EQ(updater.updateCheckInterval(), 1234);
    // Checking by hand stays possible even with automatic checks off.
    EXPECT_TRUE(find("checkForUpdates")->isEnabled());

    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(find("automaticDownloads")->isEnabled());
    EXPECT_TRUE(picker->isEnabled());
    picker->setProperty("currentIndex", 2);
    // Setting the index and then emitting `activated` mimics a user's choice. Index 2 stores
    // 604800 s, one week (7 × 86400).
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 2));
    EXPECT_EQ(updater.updateCheckInterval(), 604800);
}

TEST_F(ViewsTest, TheIntervalPickerShowsTheStoredIntervalAsSoonAsItLoads) {
    auto& updater = world.services->updaterController();
    struct Case {
        double seconds;
        int index;
        const char* shown;
    };
    // Each stored interval selects its entry on load: an hour, a day, a week and thirty days, in
    // seconds.
    const Case cases[] = {{3600, 0, "Hourly"},
                          {86400, 1, "Daily"},
                          {604800, 2, "Weekly"},
                          {2592000, 3, "Monthly"},
                          // Not in the table: no entry, and nothing written.
                          {1234, -1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        updater.setUpdateCheckInterval(c.seconds);
        // Loaded anew for each case, so the picker's first state is what is checked.
        ASSERT_TRUE(loadPlain("UpdateSettingsView"));
        auto* picker = find("checkInterval");
        EXPECT_EQ(picker->property("currentIndex").toInt(), c.index);
        EXPECT_EQ(picker->property("displayText").toString(), c.shown);
        // Loading never rewrites the stored interval, not even one outside the table.
        EXPECT_EQ(updater.updateCheckInterval(), c.seconds);
    }
    // A change made elsewhere shows at once.
    updater.setUpdateCheckInterval(3600);
    EXPECT_EQ(find("checkInterval")->property("currentIndex").toInt(), 0);
}

TEST_F(ViewsTest, DonationButtonsOpenTheirOwnAddresses) {
    std::vector<QUrl> opened;
    // Routes opened links into the vector and reports success. The handler that was in place
    // before is kept and restored at the end of the test.
    auto previous = ui::LinkOpener::setHandler([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    ASSERT_TRUE(loadPlain("DonationView"));
    // The text starts with the context's app name; the rest is fixed text with a typographic
    // apostrophe, hence the UTF-8 literal.
    EXPECT_EQ(text("donationText"),
              context->appName() +
                  QString::fromUtf8(
                      " offers all functionality for free.\nIf you’d like to support its development, "
                      "you can buy me a coffee or make a small donation.\n\nNo pressure, just gratitude!"));
    click(find("coffeeButton"));
    click(find("paypalButton"));
    // The two store addresses, in the order the buttons were clicked.
    EXPECT_EQ(opened, (std::vector<QUrl>{world.settings->byMeACoffeeQUrl(), world.settings->paypalQUrl()}));
    ui::LinkOpener::setHandler(previous);
}

TEST_F(ViewsTest, TabsScrollWhenTheirContentNeedsMoreThanTheirHeight) {
    makeContext();
    std::vector<MountedVolume> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(
            test::sampleVolume("/Volumes/A rather long share name that goes on " + std::to_string(i),
                               "Share " + std::to_string(100 + i), "smb://alice@nas/s" + std::to_string(i)));
    world.settings->setTrackedVolumes(many);
    ASSERT_TRUE(loadPlain("SettingsView", "maximumHeight: 700"));
    const char* tabs[] = {"general", "trackedVolumes", "updates", "donation"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(tabs[i]);
        // Each tab is switched by index; the order matches the `tabs` names.
        harness.root()->setProperty("currentIndex", i);
        harness.render();
        auto* content = find(QString("tabContent:") + tabs[i]);
        ASSERT_TRUE(content);
        EXPECT_LE(harness.root()->height(), 700);
        const bool needsMore = content->property("contentHeight").toReal() > content->height();
        // Scrolling is on exactly when the content is taller than the tab, and off when it fits.
        EXPECT_EQ(content->property("interactive").toBool(), needsMore);
        renderBoth(QString("settings-") + tabs[i]);
    }
    // Twenty volumes do not fit: the list scrolls inside the capped window.
    harness.root()->setProperty("currentIndex", 1);
    harness.render();
    auto* tracked = find("tabContent:trackedVolumes");
    EXPECT_TRUE(tracked->property("interactive").toBool());
    // A control out of sight that takes keyboard focus scrolls into it, at either end.
    ASSERT_TRUE(harness.activate());
    // Maps the control's bounds into the tracked tab's coordinates; in sight means between 0 and
    // the tab's height.
    auto inSight = [&](QQuickItem* control) {
        const QRectF at = control->mapRectToItem(tracked, control->boundingRect());
        return at.top() >= 0 && at.bottom() <= tracked->height();
    };
    const auto removes = named("removeButton");
    // The last button is out of sight at first. Focusing it scrolls to the bottom, which puts the
    // first button out of sight, and focusing that one scrolls back up.
    for (QQuickItem* control : {removes.back(), removes.front()}) {
        EXPECT_FALSE(inSight(control));
        control->forceActiveFocus(Qt::TabFocusReason);
        EXPECT_TRUE(inSight(control));
    }
}

// ---- the introduction tour

TEST_F(ViewsTest, TourFooterFollowsThePage) {
    ASSERT_TRUE(load("IntroductionView"));
    auto* view = harness.root();
    struct Case {
        int page;
        bool skip;
        bool back;
        const char* next;
    };
    // Six pages, 0 to 5. Skip is usable and opaque on every page but the last, Back on every page
    // but the first, and the last page's Next reads "Get Started".
    const Case cases[] = {{0, true, false, "Next"},
                          {1, true, true, "Next"},
                          {4, true, true, "Next"},
                          {5, false, true, "Get Started"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        QMetaObject::invokeMethod(view, "go", Q_ARG(QVariant, c.page));
        EXPECT_EQ(view->property("page").toInt(), c.page);
        EXPECT_EQ(find("skipButton")->isEnabled(), c.skip);
        // Skip is hidden by opacity rather than visibility, so it keeps its space in the footer.
        EXPECT_EQ(find("skipButton")->opacity(), c.skip ? 1 : 0);
        EXPECT_EQ(find("backButton")->isEnabled(), c.back);
        EXPECT_EQ(text("nextButton"), c.next);
    }
    // The dot of the page shown moves nothing.
    click(find("dot5"));
    EXPECT_EQ(view->property("page").toInt(), 5);
    EXPECT_FALSE(view->property("movingForward").toBool());
    click(find("dot1"));
    EXPECT_EQ(view->property("page").toInt(), 1);
    EXPECT_FALSE(view->property("movingForward").toBool());
    click(find("dot3"));
    EXPECT_TRUE(view->property("movingForward").toBool());
    // No page outside the six.
    QMetaObject::invokeMethod(view, "go", Q_ARG(QVariant, 6));
    // Page 6 does not exist: the call is ignored and the tour stays on page 3.
    EXPECT_EQ(view->property("page").toInt(), 3);
}

TEST_F(ViewsTest, TourHoldsPromptsWhileShownAndRecordsItselfOnAnyClose) {
    ASSERT_TRUE(load("IntroductionView"));
    // While the tour is shown, the services hold back volume prompts; showing it also asks the
    // scene to activate the app.
    EXPECT_TRUE(world.services->holdsVolumePrompts());
    EXPECT_EQ(scene.calls, QStringList{"activate"});
    QMetaObject::invokeMethod(harness.root(), "go", Q_ARG(QVariant, 3));
    click(find("skipButton"));
    EXPECT_EQ(scene.calls.last(), "dismissWindow introduction");
    // Whatever closes the window, the bookkeeping follows its visibility.
    harness.root()->window()->close();
    EXPECT_TRUE(world.settings->hasSeenIntroduction());
    EXPECT_FALSE(world.services->holdsVolumePrompts());
    EXPECT_EQ(harness.root()->property("page").toInt(), 0);
    harness.root()->window()->show();
    // Showing the window again holds the prompts again.
    EXPECT_TRUE(world.services->holdsVolumePrompts());
}

TEST_F(ViewsTest, SetupRowsFollowTheStore) {
    makeContext();
    world.loginItems.registrationFails = false;
    // Launch at login starts on, so the launch row shows as done, while mount at login stays off.
    world.settings->setLaunchAtLoginEnabled(true);
    ASSERT_TRUE(load("IntroductionView"));
    // Page 5 is the setup page; its rows are taken from the page shown, not from the hidden
    // measuring copies.
    QMetaObject::invokeMethod(harness.root(), "go", Q_ARG(QVariant, 5));
    auto* page = find("currentPage");
    auto* launch = page->findChild<QQuickItem*>("launchAtLoginRow");
    auto* mount = page->findChild<QQuickItem*>("mountAtLoginRow");
    // Reads a row's description text.
    auto desc = [](QQuickItem* r) {
        return r->findChild<QQuickItem*>("rowDescription")->property("text").toString();
    };
    // Reads the name of a row's symbol: "checkmark" when the setting is on, "circle.dotted" when
    // it is off.
    auto symbol = [](QQuickItem* r) {
        return r->findChild<QQuickItem*>("tileSymbol")->property("name").toString();
    };
    EXPECT_EQ(desc(launch), "Corvane starts when you log in");
    EXPECT_EQ(symbol(launch), "checkmark");
    EXPECT_FALSE(launch->findChild<QQuickItem*>("turnOnButton")->isVisible());
    EXPECT_EQ(desc(mount), "Connect your tracked shares as soon as Corvane starts.");
    EXPECT_EQ(symbol(mount), "circle.dotted");
    renderBoth("tour-setup-launch-on");

    // Turn On writes the store, and the row switches to its on text and symbol.
    click(mount->findChild<QQuickItem*>("turnOnButton"));
    EXPECT_TRUE(world.settings->mountAtLoginEnabled());
    EXPECT_EQ(desc(mount), "Tracked volumes are mounted at login");
    EXPECT_EQ(symbol(mount), "checkmark");

    // A failed registration returns the row to its off look.
    world.settings->setLaunchAtLoginEnabled(false);
    world.loginItems.registrationFails = true;
    // With registration failing, the click leaves the setting off and the row keeps its off
    // symbol.
    click(launch->findChild<QQuickItem*>("turnOnButton"));
    EXPECT_FALSE(world.settings->launchAtLoginEnabled());
    EXPECT_EQ(symbol(launch), "circle.dotted");
    renderBoth("tour-setup-mixed");
}

// Return and Space act on the control that has keyboard focus; Return means the primary button only
// while no control of the tour has it.
TEST_F(ViewsTest, InTheTourReturnAndSpaceActOnTheFocusedControl) {
    makeContext();
    world.loginItems.registrationFails = false;
    ASSERT_TRUE(load("IntroductionView"));
    ASSERT_TRUE(harness.activate());
    auto* view = harness.root();
    struct Case {
        int page;
        // The control with focus; none: nothing of the tour has it.
        const char* focused;
        Qt::Key key;
        int pageAfter;
        bool finished;
    };
    // Back, a dot, Next and Skip each act on their own when focused. With nothing focused, Return
    // acts as the primary button: Next on page 3 moves to 4, Get Started on page 5 finishes. Skip
    // finishes without moving off page 1.
    const Case cases[] = {
        {5, "backButton", Qt::Key_Return, 4, false}, {5, "backButton", Qt::Key_Space, 4, false},
        {2, "dot0", Qt::Key_Return, 0, false},       {2, "dot4", Qt::Key_Enter, 4, false},
        {3, "nextButton", Qt::Key_Return, 4, false}, {1, "skipButton", Qt::Key_Return, 1, true},
        {3, nullptr, Qt::Key_Return, 4, false},      {5, nullptr, Qt::Key_Return, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.focused ? c.focused : "nothing") + " on page " + std::to_string(c.page));
        QMetaObject::invokeMethod(view, "go", Q_ARG(QVariant, c.page));
        if (c.focused)
            find(c.focused)->forceActiveFocus(Qt::TabFocusReason);
        else if (QQuickItem* focused = view->window()->activeFocusItem())
            focused->setFocus(false);
        // Counted before the key, so "finished" means the key added one dismissal.
        const qsizetype dismissed = scene.calls.count("dismissWindow introduction");
        harness.type(c.key);
        EXPECT_EQ(view->property("page").toInt(), c.pageAfter);
        EXPECT_EQ(scene.calls.count("dismissWindow introduction") > dismissed, c.finished);
    }
    // "Turn On" turns the setting on and leaves the tour where it is.
    QMetaObject::invokeMethod(view, "go", Q_ARG(QVariant, 5));
    // The Turn On button on the page shown, not a copy on a measuring page.
    find("currentPage")
        ->findChild<QQuickItem*>("mountAtLoginRow")
        ->findChild<QQuickItem*>("turnOnButton")
        ->forceActiveFocus(Qt::TabFocusReason);
    const qsizetype dismissed = scene.calls.count("dismissWindow introduction");
    harness.type(Qt::Key_Return);
    EXPECT_TRUE(world.settings->mountAtLoginEnabled());
    // Return on Turn On turns the setting on but does not close the tour.
    EXPECT_EQ(scene.calls.count("dismissWindow introduction"), dismissed);
}

// Only the page shown is there for assistive technology: the pages kept for measuring report hidden.
TEST_F(ViewsTest, TheToursMeasuringPagesAreReportedHidden) {
    ASSERT_TRUE(load("IntroductionView"));
    harness.render();
    QAccessible::setActive(true);
    QQuickItem* area = find("pageArea");
    QQuickItem* shownPage = find("currentPage");
    int checked = 0;
    int turnOnButtons = 0;
    for (QQuickItem* item : items()) {
        // Only items inside the page area count, leaving out the shown page and everything under
        // it, so what is left belongs to the measuring pages.
        if (!area->isAncestorOf(item) || item == shownPage || shownPage->isAncestorOf(item))
            continue;
        // Only text and buttons are queried, the items that would carry a readable name.
        const bool readable = item->inherits("QQuickText") || item->inherits("QQuickAbstractButton");
        QAccessibleInterface* accessible = readable ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (!accessible)
            continue;
        EXPECT_TRUE(accessible->state().invisible)
            << item->objectName().toStdString() << " " << accessible->text(QAccessible::Name).toStdString();
        ++checked;
        turnOnButtons += item->objectName() == "turnOnButton" ? 1 : 0;
    }
    // The last page's two "Turn On" buttons among them.
    EXPECT_GT(checked, 10);
    EXPECT_GE(turnOnButtons, 2);
    QAccessible::setActive(false);
}

TEST_F(ViewsTest, TheTourKeepsOneSizeOnEveryPage) {
    ASSERT_TRUE(load("IntroductionView"));
    QSizeF first;
    for (int page = 0; page < 6; ++page) {
        QMetaObject::invokeMethod(harness.root(), "go", Q_ARG(QVariant, page));
        harness.render();
        QSizeF size = harness.root()->size();
        // Every page keeps a width of 560, and its whole size equals that of page 0, so paging
        // never resizes the window.
        EXPECT_EQ(size.width(), 560);
        if (page == 0)
            first = size;
        EXPECT_EQ(size, first) << page;
        renderBoth("tour-page-" + QString::number(page));
    }
}

} // namespace
