/*
 * Checks the announcement banner view against an AnnouncementService that reads a FixedFeed and
 * runs on a manual scheduler. Each fixture test loads the QML view into a harness, sets the feed's
 * next notice with show(), and then inspects named child items: visibility, height, each
 * severity's symbol, tint and close button, text wrapping, the leave transition, dismissal, and
 * keyboard and accessibility behaviour of the link. A separate test checks that LinkOpener passes
 * only web addresses to its handler. Tests that replace the LinkOpener handler put the previous
 * one back when they finish.
 */
#include "announcements/AnnouncementService.h"
#include "platform/sim/CaptureLog.h"
#include "platform/sim/InMemoryUserDefaults.h"
#include "runtime/ManualScheduler.h"
#include "support/QmlHarness.h"
#include "support/RuntimeTesting.h"
#include "ui/LinkOpener.h"
#include "ui/SystemColors.h"

#include <QAccessible>
#include <QtQml/qqmlextensionplugin.h>

// Registers the statically linked QML plugin so that the "import Corvane.Ui" lines in the loaded
// snippets resolve.
Q_IMPORT_QML_PLUGIN(Corvane_UiPlugin)

using namespace corvane;

namespace {

// Hands the service whatever `next` holds on every fetch; nullopt means there is no announcement.
class FixedFeed final : public AnnouncementFetching {
  public:
    std::optional<Announcement> next;
    runtime::Task<std::optional<Announcement>> fetch() override { co_return next; }
};

// Builds an Announcement; the link is parsed only when one is given, so omitting it leaves
// `a.link` at its default.
Announcement notice(std::string id, Announcement::Severity severity, std::string message,
                    std::optional<std::string> link = std::nullopt) {
    Announcement a;
    a.id = std::move(id);
    a.severity = severity;
    a.message = std::move(message);
    if (link)
        a.link = Url::parse(*link);
    return a;
}

// Members are initialised in declaration order, so the scheduler, feed, defaults and bundle all
// exist before `service`, which is constructed from them.
class BannerTest : public ::testing::Test {
  protected:
    runtime::ManualScheduler scheduler;
    std::shared_ptr<FixedFeed> feed = std::make_shared<FixedFeed>();
    platform::InMemoryUserDefaults defaults;
    platform::StaticBundle bundle{{{"CFBundleShortVersionString", "1.0.0"}}};
    AnnouncementService service{scheduler, feed, defaults, bundle};
    test::QmlHarness harness;

    // Replaces the feed's answer, then runs service.refresh() on the manual scheduler before
    // returning, so every assertion after a call sees the refreshed state.
    void show(std::optional<Announcement> next) {
        feed->next = std::move(next);
        test::runNow(scheduler, service.refresh());
    }
    // The banner is 288 wide with animation off, so showing and hiding take effect without a
    // transition; the service arrives as an initial property.
    QQuickItem* load() {
        return harness.load(R"(
import QtQuick
import Corvane.Ui
AnnouncementBannerView { width: 288; animated: false }
)",
                            {{"service", QVariant::fromValue<QObject*>(&service)}});
    }
    // Reports false both when no item has that name and when the item is hidden.
    bool visibleChild(const char* name) {
        auto* item = harness.find(name);
        return item && item->isVisible();
    }
};

// Before any refresh the service has no notice, so the banner must collapse to zero height, not
// only hide.
TEST_F(BannerTest, WithoutANoticeItDrawsNothingAndTakesNoSpace) {
    auto* banner = load();
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->implicitHeight(), 0);
}

TEST_F(BannerTest, EachSeverityHasItsSymbolTintAndCloseButton) {
    struct Case {
        Announcement::Severity severity;
        const char* symbol;
        QColor tint;
        bool closable;
        const char* render;
    };
    // The named colours, in the light scheme the views start in.
    ui::SystemColors light;
    light.setDark(false);
    // Only the critical notice lacks a close button, so a user cannot dismiss it.
    const Case cases[] = {
        {Announcement::Severity::info, "info.circle.fill", light.accent(), true, "banner-info"},
        {Announcement::Severity::warning, "exclamationmark.triangle.fill", light.orange(), true,
         "banner-warning"},
        {Announcement::Severity::critical, "exclamationmark.octagon.fill", light.red(), false,
         "banner-critical"},
    };
    auto* banner = load();
    ASSERT_TRUE(banner);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.render);
        // One banner is reused for all cases; each show() replaces the notice, and the distinct
        // ids keep the cases apart.
        show(notice(std::string(c.render), c.severity, "Version 2 is out, with faster remounts.",
                    "https://example.com/news"));
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(harness.find("bannerSymbol")->property("name").toString(), c.symbol);
        EXPECT_EQ(harness.find("bannerCard")->property("tint").value<QColor>(), c.tint);
        EXPECT_EQ(visibleChild("bannerClose"), c.closable);
        EXPECT_TRUE(visibleChild("bannerLink"));
        harness.renderTo(c.render);
        // The card, then 6 points of space below it.
        EXPECT_EQ(banner->implicitHeight(), harness.find("bannerCard")->implicitHeight() + 6);
    }
}

TEST_F(BannerTest, LearnMoreOnlyWithALinkAndLongMessagesWrapInsideTheCard) {
    auto* banner = load();
    ASSERT_TRUE(banner);
    // No link is passed, so "Learn more" must stay hidden.
    show(notice("long", Announcement::Severity::warning,
                "Scheduled maintenance: the update server is offline on Saturday from 02:00 to 06:00 UTC. "
                "Checking for updates will fail during that time; shares stay connected."));
    EXPECT_FALSE(visibleChild("bannerLink"));
    auto* message = harness.find("bannerMessage");
    EXPECT_GT(message->property("lineCount").toInt(), 2);
    EXPECT_EQ(harness.find("bannerCard")->width(), 288);
    // Maps the message's right edge into banner coordinates; it must sit at least 12 inside the
    // 288-wide card, so an edge at x = 276 passes and one at 280 fails.
    EXPECT_LE(message->mapToItem(banner, QPointF(message->width(), 0)).x(), 288 - 12);
    harness.renderTo("banner-long-message");
}

TEST_F(BannerTest, ItTakesTheWidthItIsGivenAndNeverWidensItsColumn) {
    show(notice(
        "long", Announcement::Severity::info,
        "A message long enough to need several lines inside a popover that is three hundred points wide."));
    // Puts the banner in a 300-wide ColumnLayout with fillWidth. A long message has to wrap, and
    // the column's implicitWidth must stay at or below 300.
    auto* column = harness.load(R"(
import QtQuick
import QtQuick.Layouts
import Corvane.Ui
ColumnLayout {
    id: column
    required property var service
    width: 300
    AnnouncementBannerView { objectName: "banner"; Layout.fillWidth: true; animated: false; service: column.service }
}
)",
                                {{"service", QVariant::fromValue<QObject*>(&service)}});
    ASSERT_TRUE(column);
    harness.render();
    EXPECT_EQ(column->width(), 300);
    EXPECT_LE(column->implicitWidth(), 300);
    EXPECT_EQ(harness.find("banner")->width(), 300);
    EXPECT_GT(harness.find("bannerMessage")->property("lineCount").toInt(), 1);
}

TEST_F(BannerTest, ANoticeThatComesBackWhileLeavingStaysShown) {
    // Animation stays on here, so hiding runs a real transition that the test can interrupt.
    auto* banner = harness.load(R"(
import QtQuick
import Corvane.Ui
AnnouncementBannerView { width: 288 }
)",
                                {{"service", QVariant::fromValue<QObject*>(&service)}});
    ASSERT_TRUE(banner);
    show(notice("outage", Announcement::Severity::critical, "Server maintenance tonight"));
    show(std::nullopt); // starts to leave
    // The transition is found by objectName; `running` and `leaving` show that the exit is in
    // progress.
    auto* transition = banner->findChild<QObject*>("bannerTransition");
    ASSERT_TRUE(transition);
    EXPECT_TRUE(transition->property("running").toBool());
    EXPECT_TRUE(transition->property("leaving").toBool());
    show(notice("outage", Announcement::Severity::critical, "Server maintenance tonight"));
    // The leave is called off: whatever runs now brings the notice in, and it stays.
    EXPECT_FALSE(transition->property("leaving").toBool());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(harness.find("bannerMessage")->property("text").toString(), "Server maintenance tonight");
}

TEST_F(BannerTest, ClosingDismissesTheNotice) {
    auto* banner = load();
    ASSERT_TRUE(banner);
    show(notice("news-1", Announcement::Severity::info, "Hello"));
    ASSERT_TRUE(visibleChild("bannerClose"));
    // Emits the close button's clicked signal directly, without a pointer press.
    QMetaObject::invokeMethod(harness.find("bannerClose"), "clicked");
    EXPECT_FALSE(service.visible());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->implicitHeight(), 0);
    // Refreshing with the same id must not bring back a notice that was closed.
    show(notice("news-1", Announcement::Severity::info, "Hello"));
    EXPECT_FALSE(banner->isVisible()); // stays dismissed at the next refresh
}

TEST_F(BannerTest, LearnMoreIsALinkTheKeyboardReachesAndOpens) {
    std::vector<QUrl> opened;
    // setHandler returns the handler it replaces, and the test restores that one at its end; the
    // lambda records each opened URL in place of the desktop.
    auto previous = ui::LinkOpener::setHandler([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    auto* banner = load();
    ASSERT_TRUE(banner);
    show(notice("news", Announcement::Severity::info, "Version 2 is out.", "https://example.com/news"));
    ASSERT_TRUE(harness.activate());
    auto* link = harness.find("bannerLink");
    ASSERT_TRUE(link);
    // Read as a link; reached and pressed as a button.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Link);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Learn more");
    // Tab reaches it before the close button; Return and Space both open it.
    for (int presses = 0; presses < 3 && !link->hasActiveFocus(); ++presses)
        harness.press(Qt::Key_Tab);
    ASSERT_TRUE(link->hasActiveFocus());
    // Both keys must open the link, so the same URL is recorded twice.
    harness.press(Qt::Key_Return);
    harness.press(Qt::Key_Space);
    EXPECT_EQ(opened,
              (std::vector<QUrl>{QUrl("https://example.com/news"), QUrl("https://example.com/news")}));
    harness.press(Qt::Key_Tab);
    EXPECT_TRUE(harness.find("bannerClose")->hasActiveFocus());
    // Its ring shows for focus from the keyboard only, as a button's does.
    EXPECT_TRUE(link->property("visualFocus").isValid());
    // A window-activation reason is not keyboard focus, so the ring stays off.
    link->forceActiveFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(link->hasActiveFocus());
    EXPECT_FALSE(link->property("visualFocus").toBool());
    // Focusing the close button by Tab leaves the link unfocused, and Backtab then brings focus
    // back to the link with its ring showing.
    harness.find("bannerClose")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_FALSE(link->property("visualFocus").toBool());
    harness.press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(link->hasActiveFocus());
    EXPECT_TRUE(link->property("visualFocus").toBool());
    ui::LinkOpener::setHandler(previous);
}

// Only http and https, with the scheme matched regardless of case, reach the handler and return
// true; every other scheme, and the empty URL, returns false without calling it.
TEST(LinkOpener, HandsOnlyWebAddressesToTheDesktop) {
    log::ScopedCapture capture;
    std::vector<QString> opened;
    auto previous = ui::LinkOpener::setHandler([&](const QUrl& url) {
        opened.push_back(url.toString());
        return true;
    });
    ui::LinkOpener opener;
    struct Case {
        const char* url;
        bool handedOn;
    };
    const Case cases[] = {
        {"https://example.com/news", true},
        {"http://example.com/", true},
        {"HTTPS://example.com/x", true},
        {"file:///etc/passwd", false},
        {"smb://nas/share", false},
        {"javascript:alert(1)", false},
        {"x-apple.systempreferences:", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opener.open(QUrl(QString::fromUtf8(c.url))), c.handedOn) << c.url;
    // Exactly the three http and https cases reached the handler.
    EXPECT_EQ(opened.size(), 3u);
    // The refusal is logged as an error that names the rejected scheme.
    EXPECT_TRUE(capture->contains("Announcements", log::Level::error,
                                  "ignoring a link that is not a web address (scheme file)"));
    ui::LinkOpener::setHandler(previous);
}

} // namespace
