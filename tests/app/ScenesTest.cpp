#include "app/Scenes.h"

#include "support/CoordinatorWorld.h"
#include "support/KeyInput.h"
#include "ui/PasswordPrompt.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(Corvane_UiPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AppPlugin)

using namespace corvane;

namespace {

class ScenesTest : public ::testing::Test {
  protected:
    test::CoordinatorWorld world;
    ui::PasswordPrompt prompt;
    std::unique_ptr<app::Scenes> scenes;

    void SetUp() override {
        world.useSettings();
        scenes = std::make_unique<app::Scenes>(*world.settings, *world.services, prompt, world.sim.bundle,
                                               world.scheduler.clock());
    }
    void TearDown() override { scenes.reset(); }

    // The view a window shows: its loader's item.
    // Waits until the opening has reached the window's view and put focus on its first control: the
    // user acts once the window is there.
    static bool settled(QQuickWindow* window) {
        return QTest::qWaitForWindowActive(window) &&
               QTest::qWaitFor(
                   [&] {
                       return window->activeFocusItem() && window->activeFocusItem() != window->contentItem();
                   },
                   5000);
    }
    // An item of a window by its objectName, through the item tree (a loaded tab is no QObject child).
    static QQuickItem* findItem(QQuickItem* from, const QString& name) {
        for (auto* child : from->childItems()) {
            if (child->objectName() == name)
                return child;
            if (auto* found = findItem(child, name))
                return found;
        }
        return nullptr;
    }
    static QQuickItem* view(QQuickWindow* window) {
        for (auto* child : window->contentItem()->childItems())
            if (auto item = QQmlProperty::read(child, "item"); item.isValid())
                return qobject_cast<QQuickItem*>(item.value<QObject*>());
        return nullptr;
    }
};

TEST_F(ScenesTest, EachWindowShowsItsViewOnTheRealContext) {
    struct Case {
        const char* id;
        const char* view; // the view's type, or none for a window with its own content
    };
    for (const Case c : {Case{"popover", "StatusMenuView"}, Case{"settings", "SettingsView"},
                         Case{"introduction", "IntroductionView"}, Case{"about", nullptr}}) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(scenes->show(QString::fromLatin1(c.id)));
        QQuickWindow* window = scenes->window(QString::fromLatin1(c.id));
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        if (c.view) {
            QQuickItem* shown = view(window);
            ASSERT_NE(shown, nullptr) << "the window's view did not load";
            EXPECT_TRUE(QString::fromLatin1(shown->metaObject()->className()).startsWith(c.view))
                << shown->metaObject()->className();
            EXPECT_GT(window->width(), 0);
            EXPECT_GT(window->height(), 0);
        }
    }
    QCoreApplication::processEvents();
}

TEST_F(ScenesTest, OneWindowPerIdentifierAndUnknownOnesAreRefused) {
    ASSERT_TRUE(scenes->show("settings"));
    QQuickWindow* first = scenes->window("settings");
    scenes->openSettings();
    EXPECT_EQ(scenes->window("settings"), first);

    scenes->dismissWindow("settings");
    EXPECT_FALSE(first->isVisible());
    scenes->openWindow("settings");
    EXPECT_EQ(scenes->window("settings"), first);
    EXPECT_TRUE(first->isVisible());

    EXPECT_FALSE(scenes->show("nonsense"));
    EXPECT_EQ(scenes->window("nonsense"), nullptr);
}

TEST_F(ScenesTest, TheIconTogglesThePopoverButNotOnTheClickThatClosedIt) {
    const QRect icon(100, 0, 24, 24);
    scenes->togglePopover(icon);
    QQuickWindow* popover = scenes->window("popover");
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    // Placed under an icon at the top of the screen.
    EXPECT_GE(popover->y(), icon.bottom());

    scenes->togglePopover(icon);
    EXPECT_FALSE(popover->isVisible());

    // Losing activation closed it; the same click then arrives at the icon and must not reopen it.
    scenes->togglePopover(icon);
    scenes->closePopover();
    scenes->togglePopover(icon);
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(ScenesTest, WithoutATrayThePopoverIsAFramedWindowAndTheIconMakesItAPopoverAgain) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    scenes->showStatusWindow();
    QQuickWindow* window = scenes->window("popover");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->flags().testFlag(Qt::Window));
    EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint));
    // In the middle of the screen, whole.
    EXPECT_TRUE(screen.contains(window->geometry()));
    EXPECT_LE(std::abs(window->geometry().center().x() - screen.center().x()), 1);

    // A long list grows it within the screen; it stays where it is.
    const QPoint at = window->position();
    std::vector<MountedVolume> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(test::sampleVolume("/Volumes/Share " + std::to_string(i), "Share " + std::to_string(i),
                                          "smb://alice@nas/s" + std::to_string(i)));
    const int before = window->height();
    world.settings->setTrackedVolumes(many);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() > before; }, 5000));
    EXPECT_EQ(window->position(), at);
    EXPECT_LE(window->height(), screen.height());

    // Shown again while it is open: the same window, raised.
    scenes->showStatusWindow();
    EXPECT_EQ(scenes->window("popover"), window);
    EXPECT_TRUE(window->isVisible());

    // A host came later and its icon was clicked: the popover again, at the icon.
    const QRect icon(100, 0, 24, 24);
    scenes->openPopover(icon);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_GE(window->y(), icon.bottom());
}

TEST_F(ScenesTest, TheStatusWindowClosesOnceTheIconShowsAndTheIconOpensThePopover) {
    scenes->showStatusWindow();
    QQuickWindow* window = scenes->window("popover");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    scenes->closeStatusWindow();
    EXPECT_FALSE(window->isVisible());

    // The icon's first click opens the popover at once, framed as a popover at the icon.
    const QRect icon(100, 0, 24, 24);
    scenes->togglePopover(icon);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_GE(window->y(), icon.bottom());

    // The popover is no status window: it stays.
    scenes->closeStatusWindow();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ScenesTest, ThePopoverStaysAboveAnIconAtTheBottomAsItGrows) {
    // The offscreen platform's one screen is small (800 × 800); the icon sits in a panel along its
    // bottom edge.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect icon(screen.left() + 100, screen.bottom() - 23, 24, 24);
    // The notice arrives with the refresh that the opening starts.
    Announcement notice;
    notice.id = "maintenance";
    notice.severity = Announcement::Severity::warning;
    notice.message = "Server maintenance on Sunday: shares may drop for a few minutes.";
    world.fetcher->feed = notice;
    scenes->togglePopover(icon);
    QQuickWindow* popover = scenes->window("popover");
    ASSERT_NE(popover, nullptr);
    // The view counts as shown (and asks for the feed) once the window's visibility has reached it.
    QQuickItem* shown = view(popover);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isVisible(); }, 5000));
    auto placed = [&] {
        const QRect at = popover->geometry();
        return at.bottom() < icon.top() && screen.contains(at);
    };
    EXPECT_TRUE(placed()) << popover->y() << " " << popover->height();

    std::vector<MountedVolume> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(test::sampleVolume("/Volumes/Share " + std::to_string(i), "Share " + std::to_string(i),
                                          "smb://alice@nas/s" + std::to_string(i)));
    struct Step {
        const char* what;
        std::function<void()> grow;
    };
    const Step steps[] = {
        {"the banner", [&] { world.scheduler.runUntilIdle(); }},
        {"the Sort-By warning", [&] { world.services->setDesktopArrangementActive(true); }},
        {"new rows",
         [&] {
             world.trackConnected({"Media", "Docs", "Photos"});
         }},
        {"more rows than there is room for", [&] { world.settings->setTrackedVolumes(many); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = popover->height();
        step.grow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return popover->height() > before; }, 5000));
        EXPECT_TRUE(placed()) << popover->y() << " " << popover->height();
    }
    // The rows that do not fit scroll: the popover takes the room above the icon and no more.
    EXPECT_LE(popover->height(), icon.top() - screen.top());
}

TEST_F(ScenesTest, ThePasswordDialogIsMadeByTheFirstRequestAndStartsFromIt) {
    auto dialogs = [] {
        std::vector<QWindow*> found;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->title() == QLatin1String("Connect to Server"))
                found.push_back(window);
        return found;
    };
    EXPECT_TRUE(dialogs().empty()) << "made before any request";

    std::vector<std::optional<platform::PasswordAnswer>> replies;
    auto ask = [&](std::uint64_t id, const char* user) {
        prompt.ask({id, "nas.local", "Team Files", user, "WORKGROUP", false, true, false},
                   [&replies](std::optional<platform::PasswordAnswer> answer) { replies.push_back(answer); });
    };
    ask(7, "alice");
    ASSERT_EQ(dialogs().size(), 1u);
    QWindow* dialog = dialogs().front();
    EXPECT_TRUE(dialog->isVisible());
    QObject* user = dialog->findChild<QObject*>("user");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->property("text").toString(), "alice");

    prompt.cancel();
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0]);

    // The next request reuses it.
    ask(8, "bob");
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs().front(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(user->property("text").toString(), "bob");
    prompt.cancel();
}

// Escape closes the innermost open thing first: the popover's menu, then the popover.
TEST_F(ScenesTest, EscapeClosesThePopoversMenuBeforeThePopover) {
    const QRect icon(100, 0, 24, 24);
    scenes->togglePopover(icon);
    QQuickWindow* popover = scenes->window("popover");
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(settled(popover));
    QObject* menu = view(popover)->findChild<QObject*>("overflowMenu");
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 5000));
    test::typeKey(popover, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5000));
    EXPECT_TRUE(popover->isVisible());
    test::typeKey(popover, Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
}

// A popover that goes away however it goes (it lost activation, the icon was clicked) leaves no menu
// open for its next showing.
TEST_F(ScenesTest, AHiddenPopoverLeavesNoMenuOpen) {
    const QRect icon(100, 0, 24, 24);
    scenes->togglePopover(icon);
    QQuickWindow* popover = scenes->window("popover");
    ASSERT_NE(popover, nullptr);
    // The view counts as shown once the window's visibility has reached it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view(popover)->isVisible(); }, 5000));
    QObject* menu = view(popover)->findChild<QObject*>("overflowMenu");
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(menu->property("visible").toBool());
    scenes->closePopover();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5000));
    scenes->openPopover(icon);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_FALSE(menu->property("visible").toBool());
}

TEST_F(ScenesTest, EscapeClosesSettingsAndAboutAndFirstAnOpenList) {
    for (const char* id : {"settings", "about"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(scenes->show(id));
        QQuickWindow* window = scenes->window(id);
        ASSERT_TRUE(settled(window));
        test::typeKey(window, Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
    }
    // The Updates tab's interval list, open: the first Escape closes the list, the next the window.
    world.services->updaterController().setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(scenes->show("settings"));
    QQuickWindow* settings = scenes->window("settings");
    ASSERT_TRUE(settled(settings));
    view(settings)->setProperty("currentIndex", 2);
    QQuickItem* picker = findItem(view(settings), "checkInterval");
    ASSERT_NE(picker, nullptr);
    auto* list = picker->property("popup").value<QObject*>();
    ASSERT_NE(list, nullptr);
    picker->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(picker->hasActiveFocus());
    QMetaObject::invokeMethod(list, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("visible").toBool(); }, 5000));
    test::typeKey(settings, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->property("visible").toBool(); }, 5000));
    EXPECT_TRUE(settings->isVisible());
    test::typeKey(settings, Qt::Key_Escape);
    EXPECT_FALSE(settings->isVisible());
}

// Every window opens with its first control focused; the tour with its primary button, whatever had
// focus when it last closed.
TEST_F(ScenesTest, WindowsOpenWithTheirFirstControlFocused) {
    struct Case {
        const char* id;
        const char* control; // its objectName, or its text
    };
    for (const Case c : {Case{"popover", "aboutButton"}, Case{"settings", "tab:general"},
                         Case{"introduction", "nextButton"}, Case{"about", "OK"}}) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(scenes->show(QString::fromLatin1(c.id)));
        QQuickWindow* window = scenes->window(QString::fromLatin1(c.id));
        // Once the showing has reached the window's view.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->activeFocusItem() && window->activeFocusItem() != window->contentItem(); },
            5000));
        QQuickItem* focused = window->activeFocusItem();
        EXPECT_TRUE(focused->objectName() == c.control || focused->property("text").toString() == c.control)
            << focused->objectName().toStdString() << " " << focused->metaObject()->className();
    }
    QQuickWindow* tour = scenes->window("introduction");
    QQuickItem* skip = view(tour)->findChild<QQuickItem*>("skipButton");
    skip->forceActiveFocus(Qt::TabFocusReason);
    scenes->dismissWindow("introduction");
    ASSERT_TRUE(scenes->show("introduction"));
    QQuickItem* next = view(tour)->findChild<QQuickItem*>("nextButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return next->hasActiveFocus(); }, 5000));
    EXPECT_FALSE(skip->hasActiveFocus());
}

TEST_F(ScenesTest, TheSettingsWindowIsNeverWiderThanItsContent) {
    ASSERT_TRUE(scenes->show("settings"));
    QQuickWindow* window = scenes->window("settings");
    EXPECT_LE(window->width(), 400);
    EXPECT_LE(window->maximumWidth(), 400);
}

} // namespace
