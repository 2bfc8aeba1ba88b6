#include "app/Scenes.h"

#include "support/CoordinatorWorld.h"
#include "ui/PasswordPrompt.h"

#include <QCoreApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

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

} // namespace
