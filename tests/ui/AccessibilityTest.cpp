/*
 * Checks the app's views as a screen reader meets them: each test builds a simulated world, loads
 * a view of the Corvane.Ui module into the offscreen harness with a ViewContext, renders it and
 * walks the accessibility tree from the window. The fixture's checks set that tree against what is
 * drawn: every readable text is reachable, texts of their own come top to bottom and left to
 * right, decoration stays out and no shown leaf is unnamed. Further tests pin each control's role,
 * the Tab order, the contrast of keyboard highlights in both colour schemes, and that each
 * desktop's texts use its own words.
 */
#include "support/CoordinatorWorld.h"
#include "support/QmlHarness.h"
#include "support/RecordingScene.h"
#include "ui/SystemColors.h"
#include "ui/ViewContext.h"

#include <QAccessible>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

// Registers the statically linked plugin of the Corvane.Ui module, so that the "import Corvane.Ui"
// in each loaded source resolves.
Q_IMPORT_QML_PLUGIN(Corvane_UiPlugin)

using namespace corvane;

namespace {

// One object of the accessibility tree, as a screen reader walks it from the window.
struct Node {
    // The interface the node was read from; its children are reached again through it when a test
    // looks inside a list or row.
    QAccessibleInterface* accessible;
    QQuickItem* item; // the item it stands for; none for the window
    QAccessible::Role role;
    QString name;
    QString description;
    QAccessible::State state;
    // The child count as the interface reports it, so a leaf is a node with zero.
    int children;
};

// The views as a screen reader meets them, on the real coordinator on the simulated machine.
class AccessibilityTest : public ::testing::Test {
  protected:
    test::CoordinatorWorld world;
    test::RecordingScene scene;
    std::unique_ptr<ui::ViewContext> context;
    // Members are destroyed in reverse order, so the harness and its loaded view go first, before
    // the context, scene and world the view was given.
    test::QmlHarness harness;

    // Accessibility is turned on before each view loads and off after the test, so every test
    // walks a tree built while it was active.
    void SetUp() override { QAccessible::setActive(true); }
    void TearDown() override { QAccessible::setActive(false); }

    // The settings and the context are made on the first load and reused by later ones in the same
    // test; each load replaces the harness's root. For "SettingsView" the source is "import
    // QtQuick", "import Corvane.Ui" and "SettingsView { }", with the context as an initial
    // property.
    QQuickItem* load(const QString& type) {
        if (!world.settings)
            world.useSettings();
        if (!context)
            context = std::make_unique<ui::ViewContext>(*world.settings, *world.services, scene,
                                                        world.sim.bundle, world.scheduler.clock());
        QQuickItem* root = harness.load("import QtQuick\nimport Corvane.Ui\n" + type + " { }",
                                        {{"context", QVariant::fromValue<QObject*>(context.get())}});
        // A view that declares "animated" has its animations turned off, so a render shows the end
        // state rather than a frame partway through.
        if (root && root->property("animated").isValid())
            root->setProperty("animated", false);
        // Tasks the view started while loading run to completion first, so the first render and
        // tree already show their results.
        world.scheduler.runUntilIdle();
        harness.render();
        return root;
    }

    // The tree from the window down, in the order a screen reader reads it.
    std::vector<Node> tree() {
        std::vector<Node> out;
        // A screen reader starts at the window, so the walk does too; the root item alone would
        // leave out what the window holds.
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(harness.root()->window());
        EXPECT_TRUE(window);
        if (window)
            walk(window, out);
        return out;
    }
    // Each node is pushed before its children, so out lists the tree depth first in reading order;
    // a null child is skipped along with everything under it.
    static void walk(QAccessibleInterface* accessible, std::vector<Node>& out) {
        out.push_back({accessible, qobject_cast<QQuickItem*>(accessible->object()), accessible->role(),
                       accessible->text(QAccessible::Name), accessible->text(QAccessible::Description),
                       accessible->state(), accessible->childCount()});
        for (int i = 0; i < accessible->childCount(); ++i)
            if (QAccessibleInterface* child = accessible->child(i))
                walk(child, out);
    }

    // Drawn where a sighted user can see it: shown, not faded out, and (inside a scrolling list) in
    // the window at all.
    static bool seen(QQuickItem* item) {
        // A zero-sized item draws nothing, so it counts as unseen just as a hidden one does.
        if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
            return false;
        // Opacity is checked up the whole parent chain: a fully transparent ancestor, such as the
        // tour's transparent sizing pages, hides every text inside it.
        for (QQuickItem* at = item; at; at = at->parentItem())
            if (at->opacity() <= 0)
                return false;
        return true;
    }
    std::vector<QQuickItem*> items() { return harness.items(); }
    QQuickItem* find(const QString& name) { return harness.find(name); }
    // Only Text items with more than whitespace count; an empty label has nothing to read.
    static bool isText(QQuickItem* item) {
        return item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty();
    }
    // A text drawn inside a control (a button's label, a row's name) is read as the control's name
    // or description.
    QQuickItem* controlAround(QQuickItem* item) {
        // The search stops below the root. A button always counts as the control around a text;
        // another control counts only when its accessible name is not empty, so plain containers
        // are passed over.
        for (QQuickItem* at = item->parentItem(); at && at != harness.root(); at = at->parentItem()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(at);
            if (at->inherits("QQuickAbstractButton") || (at->inherits("QQuickControl") && accessible &&
                                                         !accessible->text(QAccessible::Name).isEmpty()))
                return at;
        }
        return nullptr;
    }

    // Every text a sighted user reads is in the tree: a text of its own as static text or a heading,
    // by its whole text; a control's label as that control's name or description; a text beside a
    // control that it labels as the control's name.
    void expectEveryTextIsRead(const std::vector<Node>& nodes) {
        // Maps each item to its node, so the check can ask whether a given item, or the control
        // around it, is in the tree.
        std::map<QQuickItem*, const Node*> byItem;
        for (const Node& node : nodes)
            if (node.item)
                byItem[node.item] = &node;
        // Each text is placed in the first case that fits: inside a control, as a node of its own,
        // or else as the name of some other node it labels.
        for (QQuickItem* item : items()) {
            // A glyph that only draws a shape (a picker's arrow) is decoration.
            if (!isText(item) || !seen(item) ||
                !item->property("text").toString().contains(
                    QRegularExpression(QStringLiteral("[\\p{L}\\p{N}]"))))
                continue;
            const QString text = item->property("text").toString();
            const std::string what = item->objectName().toStdString() + " \"" + text.toStdString() + "\"";
            // A text inside a control need not be a node itself; it is enough that the control's
            // name or description contains it.
            if (QQuickItem* control = controlAround(item)) {
                const Node* node = byItem.count(control) ? byItem[control] : nullptr;
                ASSERT_TRUE(node) << what << " is inside a control that is not in the tree";
                EXPECT_TRUE(node->name.contains(text) || node->description.contains(text))
                    << what << " is not read with its control";
                continue;
            }
            // A text that is its own node must be read as static text or a heading, by its whole
            // text, and not marked invisible.
            if (const auto it = byItem.find(item); it != byItem.end()) {
                const Node& node = *it->second;
                EXPECT_TRUE(node.role == QAccessible::StaticText || node.role == QAccessible::Heading)
                    << what << " has role " << node.role;
                EXPECT_EQ(node.name, text) << what;
                EXPECT_FALSE(node.state.invisible) << what;
                continue;
            }
            // A text that is neither inside a control nor a node of its own passes only when some
            // node other than static text or a heading has exactly its text as name, as a slider
            // does with the label beside it.
            const bool labelsAControl = std::any_of(nodes.begin(), nodes.end(), [&](const Node& node) {
                return node.role != QAccessible::StaticText && node.role != QAccessible::Heading &&
                       node.name == text;
            });
            EXPECT_TRUE(labelsAControl) << what << " is not read";
        }
    }

    // Texts of their own come in the order they are read on screen: top to bottom, and left to right
    // along a line.
    static void expectReadingOrder(const std::vector<Node>& nodes) {
        // Only seen static texts and headings are compared, each with the one read before it;
        // controls between them do not break the chain.
        const Node* previous = nullptr;
        QRectF before;
        for (const Node& node : nodes) {
            if (!node.item || (node.role != QAccessible::StaticText && node.role != QAccessible::Heading) ||
                !seen(node.item))
                continue;
            const QRectF at = node.item->mapRectToScene(node.item->boundingRect());
            if (previous) {
                // Two boxes share a line when they overlap vertically. A box from y 10 to 30 and
                // the next from 12 to 28 share one, so the next must not start left of the first's
                // left edge less one pixel; otherwise it must not start above the first's top less
                // one.
                const bool sameLine = at.top() < before.bottom() && before.top() < at.bottom();
                EXPECT_TRUE(sameLine ? at.left() >= before.left() - 1 : at.top() >= before.top() - 1)
                    << "\"" << node.name.toStdString() << "\" is read after \""
                    << previous->name.toStdString() << "\"";
            }
            previous = &node;
            before = at;
        }
    }

    // Decoration (the icon tiles and the counter read elsewhere) is not in the tree, and nothing in it
    // is an empty, unnamed leaf; what is not seen is not reported as shown.
    void expectNoDecorationOrPhantoms(const std::vector<Node>& nodes) {
        // Object names of items that must stay out of the tree; the remount counter is read
        // elsewhere, as its control's description.
        const std::set<QString> decoration = {"tile", "pageTile", "appIcon", "driveIcon", "remountCounter"};
        for (const Node& node : nodes) {
            if (!node.item)
                continue;
            const std::string what = node.item->objectName().toStdString() + " (" +
                                     node.item->metaObject()->className() + ", role " +
                                     std::to_string(node.role) + ")";
            EXPECT_FALSE(decoration.count(node.item->objectName())) << what << " is decoration";
            // Only a shown leaf must say something; an invisible one, such as a hidden button of a
            // row, may be empty.
            if (node.children == 0 && !node.state.invisible) {
                EXPECT_FALSE(node.name.trimmed().isEmpty() && node.description.trimmed().isEmpty())
                    << what << " is an unnamed leaf";
            }
        }
    }

    // Rendered in both schemes for people to look at.
    void renderBoth(const QString& name) {
        // SystemColors is a singleton of the module's engine. Each scheme is set, the window's
        // background follows it and the view is rendered; the light scheme is put back afterwards
        // so later renders and tests start from it.
        auto* colors = harness.engine().singletonInstance<ui::SystemColors*>(
            qmlTypeId("Corvane.Ui", 1, 0, "SystemColors"));
        for (bool dark : {false, true}) {
            colors->setDark(dark);
            harness.root()->window()->setColor(colors->windowBackground());
            EXPECT_FALSE(harness.renderTo(name + (dark ? "-dark" : "-light")).isNull());
        }
        colors->setDark(false);
    }
    // With CORVANE_A11Y_DUMP set, the tree as a screen reader gets it, for people to read.
    static void dump(const char* view, const std::vector<Node>& nodes) {
        // Nothing is printed unless CORVANE_A11Y_DUMP is set, so ordinary runs stay quiet.
        if (qEnvironmentVariableIsEmpty("CORVANE_A11Y_DUMP"))
            return;
        const QMetaEnum roles =
            QAccessible::staticMetaObject.enumerator(QAccessible::staticMetaObject.indexOfEnumerator("Role"));
        std::printf("== %s\n", view);
        for (const Node& node : nodes) {
            // The depth is the number of parents up to the top of the tree, the window counting as
            // depth zero.
            int depth = 0;
            for (QAccessibleInterface* up = node.accessible->parent(); up; up = up->parent())
                ++depth;
            QStringList states;
            if (node.state.invisible)
                states << "invisible";
            if (node.state.disabled)
                states << "disabled";
            if (node.state.focusable)
                states << "focusable";
            if (node.state.selected)
                states << "selected";
            if (node.state.checked)
                states << "checked";
            // The %*s with an empty string indents by two spaces per level, so the printout shows
            // the tree's shape.
            std::printf("%*s[%s] '%s' %s%s\n", depth * 2, "", roles.valueToKey(node.role),
                        qPrintable(node.name),
                        node.description.isEmpty() ? "" : qPrintable("(" + node.description + ") "),
                        qPrintable(states.join(',')));
        }
    }

    // The tree is walked once and shared by the three checks; more than three nodes shows that the
    // view's content, not just the window, was reached.
    void expectReadable(const char* view) {
        SCOPED_TRACE(view);
        const auto nodes = tree();
        dump(view, nodes);
        EXPECT_GT(nodes.size(), 3u);
        expectEveryTextIsRead(nodes);
        expectReadingOrder(nodes);
        expectNoDecorationOrPhantoms(nodes);
    }
    // The pointer returned points into the vector, so it is good only while that vector lives.
    const Node* nodeOf(const std::vector<Node>& nodes, QQuickItem* item) {
        for (const Node& node : nodes)
            if (node.item == item)
                return &node;
        return nullptr;
    }
    // Names of the seen nodes of one role, in reading order; nodes without an item and unseen ones
    // are left out.
    std::vector<QString> namesOf(const std::vector<Node>& nodes, QAccessible::Role role) {
        std::vector<QString> out;
        for (const Node& node : nodes)
            if (node.role == role && node.item && seen(node.item))
                out.push_back(node.name);
        return out;
    }
};

// First the empty popover, then the same view after the world changes, to check that new rows, the
// banner and the warning are read too.
TEST_F(AccessibilityTest, ThePopoverReadsItsHeaderRowsAndEmptyState) {
    ASSERT_TRUE(load("StatusMenuView"));
    expectReadable("empty popover");
    auto nodes = tree();
    EXPECT_EQ(namesOf(nodes, QAccessible::Heading), std::vector<QString>{"Corvane"});
    EXPECT_EQ(namesOf(nodes, QAccessible::StaticText),
              (std::vector<QString>{"No volumes tracked", "No SMB volumes tracked",
                                    "Mount a share to get started."}));

    // Two volumes, the second marked unmounted and the first with two remounts and no saved
    // password; the desktop arrangement is on and an announcement waits to be fetched.
    world.trackConnected({"Media", "Docs"});
    auto list = world.settings->trackedVolumes();
    list[1].isMounted = false;
    list[0].remountCount = 2;
    world.settings->setTrackedVolumes(list);
    world.services->editVolumesWithoutSavedPassword([&](auto& set) { set.insert(list[0].localPath); });
    world.services->setDesktopArrangementActive(true);
    Announcement a;
    a.id = "n1";
    a.severity = Announcement::Severity::warning;
    a.message = "Maintenance on Sunday.";
    world.fetcher->feed = a;
    // The root is hidden and shown again before the scheduler runs, so whatever the view does on
    // becoming visible runs with the new state.
    harness.root()->setVisible(false);
    harness.root()->setVisible(true);
    world.scheduler.runUntilIdle();
    harness.render();
    expectReadable("popover with rows, a banner and the Sort-By warning");
    nodes = tree();
    const auto texts = namesOf(nodes, QAccessible::StaticText);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Maintenance on Sunday.");
    EXPECT_TRUE(texts[1].contains("Sort By"));
    // One of the two volumes was marked unmounted, hence "1 of 2 connected".
    EXPECT_EQ(texts[2], "1 of 2 connected");
    // Each row is one item of the list, named by its volume and described by all else it shows.
    const Node* rows = nodeOf(nodes, find("volumeList"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->children, 2);
    // The rows are read in the list's order, and the unmounted one carries "Disconnected" in its
    // description.
    EXPECT_EQ(rows->accessible->child(0)->text(QAccessible::Name), "Docs");
    EXPECT_EQ(rows->accessible->child(1)->text(QAccessible::Name), "Media");
    EXPECT_TRUE(rows->accessible->child(1)->text(QAccessible::Description).contains("Disconnected"));
}

TEST_F(AccessibilityTest, EverySettingsTabReadsItsHeadingsLabelsAndValues) {
    world.trackConnected({"Media"});
    world.connect({"Photos"});
    world.services->updateUntrackedVolumes(world.knownVolumes(), *world.settings);
    ASSERT_TRUE(load("SettingsView"));
    // currentIndex selects each of the four tabs in turn, each rendered before its tree is
    // checked.
    for (int tab = 0; tab < 4; ++tab) {
        harness.root()->setProperty("currentIndex", tab);
        harness.render();
        expectReadable(("settings tab " + std::to_string(tab)).c_str());
    }
    harness.root()->setProperty("currentIndex", 0);
    harness.render();
    const auto nodes = tree();
    EXPECT_EQ(namesOf(nodes, QAccessible::Heading),
              (std::vector<QString>{"Keep-Alive", "Auto-Remount", "Startup"}));
    const auto texts = namesOf(nodes, QAccessible::StaticText);
    for (const QString& expected :
         {QString("Ping interval"), context->pingIntervalLabel(world.settings->pingInterval()),
          QString("Version"), context->versionString(), QString("New to Corvane?")})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected.toStdString();
}

// The settings tab is rendered in both schemes before the view is loaded alone; list[0] is the
// volume marked disconnected.
TEST_F(AccessibilityTest, TheTrackedVolumesTabReadsNameFolderAndStateInWords) {
    world.trackConnected({"Media", "Docs"});
    auto list = world.settings->trackedVolumes();
    list[0].isMounted = false;
    world.settings->setTrackedVolumes(list);
    ASSERT_TRUE(load("SettingsView"));
    harness.root()->setProperty("currentIndex", 1);
    renderBoth("tracked-volumes-states");
    ASSERT_TRUE(load("TrackVolumesView"));
    expectReadable("tracked volumes");
    const auto texts = namesOf(tree(), QAccessible::StaticText);
    // Row by row: the name, the folder, the state; then the Remove button.
    EXPECT_EQ(texts, (std::vector<QString>{"Docs", QString::fromStdString(list[0].localPath), "Disconnected",
                                           "Media", QString::fromStdString(list[1].localPath), "Connected"}));
    // The state shows by shape as well as colour: a ring when disconnected, a filled dot when connected.
    auto dotOf = [&](const MountedVolume& v) {
        // Each row's object name is "tracked:" followed by the volume's id without braces, so a
        // dot can be found per volume.
        return find("tracked:" + v.id.toString(QUuid::WithoutBraces))->findChild<QQuickItem*>("statusDot");
    };
    QQuickItem* off = dotOf(list[0]);
    QQuickItem* on = dotOf(list[1]);
    ASSERT_TRUE(off && on);
    // A transparent fill with a visible border is a ring; a fully opaque fill with no border is a
    // filled dot.
    EXPECT_EQ(off->property("color").value<QColor>().alpha(), 0);
    EXPECT_GT(off->property("border").value<QObject*>()->property("width").toReal(), 0);
    EXPECT_EQ(on->property("color").value<QColor>().alpha(), 255);
    EXPECT_EQ(on->property("border").value<QObject*>()->property("width").toReal(), 0);
}

// Each page is shown through the view's go method, then rendered and checked as a whole.
TEST_F(AccessibilityTest, EveryTourPageReadsItsTitleRowsAndNote) {
    ASSERT_TRUE(load("IntroductionView"));
    for (const QVariant& page : context->introductionPages()) {
        QMetaObject::invokeMethod(harness.root(), "go", Q_ARG(QVariant, page));
        harness.render();
        expectReadable(("tour page " + page.toString().toStdString()).c_str());
        const auto nodes = tree();
        // Only the page shown is read: not the pages that size the page area, drawn transparent.
        EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(),
                                [](const Node& node) {
                                    // Headings of the transparent sizing pages are allowed in the
                                    // tree only when marked invisible, so exactly one visible
                                    // heading remains.
                                    return node.role == QAccessible::Heading && !node.state.invisible;
                                }),
                  1);
        const auto headings = namesOf(nodes, QAccessible::Heading);
        ASSERT_EQ(headings.size(), 1u);
        EXPECT_EQ(headings[0], context->introductionPage(page.toInt())["title"].toString());
        const auto texts = namesOf(nodes, QAccessible::StaticText);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0], context->introductionPage(page.toInt())["subtitle"].toString());
    }
}

// Each control reads as what it is: the popover's rows as items of its list, with their buttons inside
// them; the settings' tabs as the tabs of a tab list; buttons, switches, the slider and the picker as
// such; titles as headings.
TEST_F(AccessibilityTest, EveryControlReadsWithTheRoleOfWhatItIs) {
    // The notice with a link makes the banner's link and close button exist for the cases below.
    world.trackConnected({"Media", "Docs"});
    world.fetcher->feedANoticeWithALink();
    ASSERT_TRUE(load("StatusMenuView"));
    auto nodes = tree();
    const Node* list = nodeOf(nodes, find("volumeList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role, QAccessible::List);
    ASSERT_EQ(list->children, 2);
    // Each row must be a list item whose only children are its buttons.
    for (int i = 0; i < list->children; ++i) {
        QAccessibleInterface* row = list->accessible->child(i);
        ASSERT_TRUE(row);
        SCOPED_TRACE(row->text(QAccessible::Name).toStdString());
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        // Its five buttons, shown or not, and nothing else.
        ASSERT_EQ(row->childCount(), 5);
        for (int b = 0; b < row->childCount(); ++b)
            EXPECT_EQ(row->child(b)->role(), QAccessible::Button)
                << row->child(b)->text(QAccessible::Name).toStdString();
    }

    struct Case {
        const char* view;
        int tabOrPage;
        const char* item;
        QAccessible::Role role;
    };
    // tabOrPage is the settings tab for SettingsView and the page passed to go for
    // IntroductionView; the popover ignores it.
    const Case cases[] = {
        {"StatusMenuView", 0, "appName", QAccessible::Heading},
        {"StatusMenuView", 0, "summary", QAccessible::StaticText},
        {"StatusMenuView", 0, "aboutButton", QAccessible::Button},
        {"StatusMenuView", 0, "settingsButton", QAccessible::Button},
        {"StatusMenuView", 0, "menuButton", QAccessible::ButtonMenu},
        {"StatusMenuView", 0, "bannerLink", QAccessible::Link},
        {"StatusMenuView", 0, "bannerClose", QAccessible::Button},
        {"SettingsView", 0, "tabBar", QAccessible::PageTabList},
        {"SettingsView", 0, "tab:general", QAccessible::PageTab},
        {"SettingsView", 0, "tab:trackedVolumes", QAccessible::PageTab},
        {"SettingsView", 0, "sectionHeader", QAccessible::Heading},
        {"SettingsView", 0, "pingIntervalSlider", QAccessible::Slider},
        {"SettingsView", 0, "autoRemountSwitch", QAccessible::CheckBox},
        {"SettingsView", 0, "showIntroduction", QAccessible::Button},
        {"SettingsView", 1, "removeButton", QAccessible::Button},
        {"SettingsView", 2, "checkInterval", QAccessible::ComboBox},
        {"IntroductionView", 0, "pageTitle", QAccessible::Heading},
        {"IntroductionView", 0, "skipButton", QAccessible::Button},
        {"IntroductionView", 0, "dot1", QAccessible::Button},
        {"IntroductionView", 0, "backButton", QAccessible::Button},
        {"IntroductionView", 0, "nextButton", QAccessible::Button},
        {"IntroductionView", 5, "turnOnButton", QAccessible::Button},
    };
    QString loaded;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " " + c.item);
        // The view is loaded again only when the case names another one, so consecutive cases
        // share the loaded view and the tree is walked anew for each.
        if (loaded != c.view) {
            ASSERT_TRUE(load(c.view));
            loaded = c.view;
        }
        if (loaded == "SettingsView")
            harness.root()->setProperty("currentIndex", c.tabOrPage);
        if (loaded == "IntroductionView")
            QMetaObject::invokeMethod(harness.root(), "go", Q_ARG(QVariant, c.tabOrPage));
        harness.render();
        // The tour's sizing pages hold copies of the page: the one shown is wanted.
        QQuickItem* page = find("currentPage");
        // The shown page is searched first, because the sizing pages hold items of the same names;
        // the whole view is searched only when that finds nothing.
        QQuickItem* item = page ? page->findChild<QQuickItem*>(c.item) : nullptr;
        if (!item)
            item = find(c.item);
        ASSERT_TRUE(item);
        nodes = tree();
        const Node* node = nodeOf(nodes, item);
        ASSERT_TRUE(node) << "not in the tree";
        EXPECT_EQ(node->role, c.role);
    }
}

// Texts are read, not stopped at: Tab goes from control to control as before.
TEST_F(AccessibilityTest, TabSkipsTheTexts) {
    world.trackConnected({"Media"});
    ASSERT_TRUE(load("StatusMenuView"));
    ASSERT_TRUE(harness.activate());
    // The window must be active first, for only then do its items take active focus; the first Tab
    // lands on the popover's first button, past the heading and texts.
    harness.press(Qt::Key_Tab);
    EXPECT_TRUE(find("aboutButton")->hasActiveFocus());
    ASSERT_TRUE(load("SettingsView"));
    ASSERT_TRUE(harness.activate());
    // Five presses: four for the tabs, one for the slider.
    for (int presses = 0; presses < 5; ++presses)
        harness.press(Qt::Key_Tab);
    // The four tabs, then the slider under the Keep-Alive heading and the Ping interval label.
    EXPECT_TRUE(find("pingIntervalSlider")->hasActiveFocus());
}

// ---- the keyboard's highlight in lists

double luminanceOf(const QColor& c) {
    // Relative luminance as WCAG defines it: each sRGB channel is made linear and weighted. White
    // gives 1 and black 0.
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrastOf(const QColor& a, const QColor& b) {
    const double la = luminanceOf(a), lb = luminanceOf(b);
    // The ratio does not depend on argument order and runs from 1 to 21; white on black gives (1 +
    // 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// A null item gives an invalid colour instead of a crash.
QColor colorOf(QObject* item) {
    return item ? item->property("color").value<QColor>() : QColor();
}

// The item Return would trigger stands out from the menu (3:1), and its text reads on it (4.5:1), in
// both schemes: in the popover's menu and in the check-interval picker's list.
TEST_F(AccessibilityTest, TheHighlightedItemOfAMenuOrListStandsOut) {
    // The view is loaded once just so the module's singleton can be taken from the engine before
    // the loop sets the scheme.
    auto* colors = [&] {
        load("StatusMenuView");
        return harness.engine().singletonInstance<ui::SystemColors*>(
            qmlTypeId("Corvane.Ui", 1, 0, "SystemColors"));
    }();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        colors->setDark(dark);
        // The view is loaded again after the scheme changes, so it builds its colours in that
        // scheme.
        ASSERT_TRUE(load("StatusMenuView"));
        auto* menu = harness.root()->findChild<QObject*>("overflowMenu");
        ASSERT_TRUE(menu);
        QMetaObject::invokeMethod(menu, "open");
        for (const char* name : {"checkForUpdates", "showIntroduction", "quit"}) {
            SCOPED_TRACE(name);
            auto* item = menu->findChild<QQuickItem*>(name);
            ASSERT_TRUE(item);
            // The highlight is set directly as the keyboard would set it; the item's text is then
            // checked on the highlight and, once cleared, on the plain surface.
            item->setProperty("highlighted", true);
            const QColor surface = colorOf(menu->property("background").value<QQuickItem*>());
            const QColor highlight = colorOf(item->property("background").value<QQuickItem*>());
            const QColor text = colorOf(item->property("contentItem").value<QQuickItem*>());
            EXPECT_GE(contrastOf(highlight, surface), 3.0);
            EXPECT_GE(contrastOf(text, highlight), 4.5);
            item->setProperty("highlighted", false);
            EXPECT_GE(contrastOf(colorOf(item->property("contentItem").value<QQuickItem*>()), surface), 4.5);
        }
        QMetaObject::invokeMethod(menu, "close");

        ASSERT_TRUE(load("UpdateSettingsView"));
        // Automatic checks are turned on before the picker is opened and examined.
        world.services->updaterController().setAutomaticallyChecksForUpdates(true);
        auto* picker = find("checkInterval");
        ASSERT_TRUE(picker);
        auto* popup = picker->property("popup").value<QObject*>();
        ASSERT_TRUE(popup);
        QMetaObject::invokeMethod(popup, "open");
        harness.render();
        // Stepping the index moves the keyboard's highlight onto an entry, whose delegate is then
        // found among the popup's items.
        QMetaObject::invokeMethod(picker, "incrementCurrentIndex");
        harness.render();
        const int highlighted = picker->property("highlightedIndex").toInt();
        ASSERT_GE(highlighted, 0);
        const QColor surface = colorOf(popup->property("background").value<QQuickItem*>());
        QQuickItem* entry = nullptr;
        const std::vector<QQuickItem*> inList =
            test::itemsUnder(popup->property("contentItem").value<QQuickItem*>());
        // Should several delegates report highlighted, the last one in item order is kept.
        for (QQuickItem* candidate : inList)
            if (candidate->inherits("QQuickItemDelegate") && candidate->property("highlighted").toBool())
                entry = candidate;
        ASSERT_TRUE(entry);
        const QColor highlight = colorOf(entry->property("background").value<QQuickItem*>());
        EXPECT_TRUE(entry->property("background").value<QQuickItem*>()->isVisible());
        EXPECT_GE(contrastOf(highlight, surface), 3.0);
        EXPECT_GE(contrastOf(colorOf(entry->property("contentItem").value<QQuickItem*>()), highlight), 4.5);
        QMetaObject::invokeMethod(popup, "close");
    }
    colors->setDark(false);
}

// ---- the desktop's own words

const QRegularExpression kOtherDesktopsWords(QStringLiteral("Finder|Keychain|\\bDock\\b|menu bar|macOS"),
                                             QRegularExpression::CaseInsensitiveOption);

// Adds to the accessibility fixture a scan of every text of a view for the words of another
// desktop.
class DesktopWordsTest : public AccessibilityTest {
  protected:
    // Every text the view shows or gives a screen reader, help texts included.
    QStringList textsOfTheView() {
        // String properties that are empty, or not declared on an item (an invalid QVariant), are
        // skipped; the tree's names and descriptions are added too, so texts given only to a
        // screen reader are scanned as well.
        QStringList out;
        for (QQuickItem* item : items()) {
            for (const char* property : {"text", "helpText", "description", "title"}) {
                const QVariant value = item->property(property);
                if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                    out << value.toString();
            }
        }
        for (const Node& node : tree())
            out << node.name << node.description;
        return out;
    }
    void expectNoOtherDesktopsWords(const std::string& where) {
        for (const QString& text : textsOfTheView())
            EXPECT_FALSE(text.contains(kOtherDesktopsWords)) << where << ": " << text.toStdString();
    }
};

// With the Linux words: the popover, every settings tab and every tour page are rendered in both
// schemes and scanned.
TEST_F(DesktopWordsTest, NoViewNamesAnotherDesktopsToolsOnLinux) {
    world.sim.words = platform::linuxDesktopWords;
    world.trackConnected({"Media"});
    world.services->editVolumesWithoutSavedPassword(
        [&](auto& set) { set.insert(world.settings->trackedVolumes()[0].localPath); });
    ASSERT_TRUE(load("StatusMenuView"));
    // Forcing the hover on the row shows what it only shows on hover, so those texts are scanned
    // as well.
    find("row:" + world.settings->trackedVolumes()[0].id.toString(QUuid::WithoutBraces))
        ->setProperty("forceHover", true);
    renderBoth("linux-popover");
    expectNoOtherDesktopsWords("popover");

    ASSERT_TRUE(load("SettingsView"));
    for (int tab = 0; tab < 4; ++tab) {
        harness.root()->setProperty("currentIndex", tab);
        renderBoth("linux-settings-" + QString::number(tab));
        expectNoOtherDesktopsWords("settings tab " + std::to_string(tab));
    }

    ASSERT_TRUE(load("IntroductionView"));
    // No page on desktop icon positions, which are not kept here.
    EXPECT_EQ(context->introductionPages(), (QVariantList{0, 1, 2, 3, 5}));
    for (const QVariant& page : context->introductionPages()) {
        QMetaObject::invokeMethod(harness.root(), "go", Q_ARG(QVariant, page));
        renderBoth("linux-tour-page-" + page.toString());
        expectNoOtherDesktopsWords("tour page " + page.toString().toStdString());
    }
    // Page 4 is missing from the list, so it has no dot either.
    EXPECT_FALSE(find("dot4"));
    // Next and Back step over the missing page.
    QMetaObject::invokeMethod(harness.root(), "go", Q_ARG(QVariant, 3));
    QMetaObject::invokeMethod(find("nextButton"), "clicked");
    EXPECT_EQ(harness.root()->property("page").toInt(), 5);
    QMetaObject::invokeMethod(find("backButton"), "clicked");
    EXPECT_EQ(harness.root()->property("page").toInt(), 3);
}

// The texts that name a tool of the desktop, on each desktop: the same sentence, in that desktop's
// words.
TEST_F(DesktopWordsTest, TextsThatNameADesktopsToolSayItsOwnWord) {
    // page is the tour page, and row counts the visible row titles and descriptions on the shown
    // page, from zero, in item order.
    struct Case {
        const platform::DesktopWords* words;
        int page;
        int row;
        const char* title;
        const char* description;
    };
    const Case cases[] = {
        {&platform::finderDesktopWords, 0, 0, "Lives in the Menu Bar",
         "Corvane has no Dock icon. Click the drive icon in the menu bar to see your volumes and how they're "
         "doing."},
        {&platform::linuxDesktopWords, 0, 0, "Lives in the Panel",
         "Corvane has no window in the task bar. Click the drive icon in the panel to see your volumes and "
         "how "
         "they're doing."},
        {&platform::finderDesktopWords, 0, 1, "A Warning When Something's Wrong",
         "The menu bar icon gets a warning badge when a volume is disconnected or needs your attention."},
        {&platform::linuxDesktopWords, 0, 1, "A Warning When Something's Wrong",
         "The tray icon gets a warning badge when a volume is disconnected or needs your attention."},
        {&platform::finderDesktopWords, 1, 0, "Connect as Usual",
         "Connect to a share as you always do, for example with Finder ▸ Go ▸ Connect to Server. Corvane "
         "then "
         "asks whether to monitor it."},
        {&platform::linuxDesktopWords, 1, 0, "Connect as Usual",
         "Connect to a share as you always do, for example with the file manager's Connect to Server. "
         "Corvane then asks whether to monitor it."},
        {&platform::finderDesktopWords, 1, 1, "Remember the Password",
         "When macOS asks for the share's password, turn on “Remember this password in my keychain”. Without "
         "it, Corvane can't reconnect the share after a restart."},
        {&platform::linuxDesktopWords, 1, 1, "Remember the Password",
         "When the system asks for the share's password, choose to remember it. Without it, Corvane can't "
         "reconnect the share after a restart."},
        {&platform::finderDesktopWords, 3, 1, "Mount",
         "Connect a disconnected volume right away. If its password isn't saved, macOS asks for it."},
        {&platform::linuxDesktopWords, 3, 1, "Mount",
         "Connect a disconnected volume right away. If its password isn't saved, the system asks for it."},
        {&platform::finderDesktopWords, 3, 2, "Save Password",
         "Shown when the share's password isn't in your Keychain. Reconnects the share so you can turn on "
         "“Remember this password in my keychain”."},
        {&platform::linuxDesktopWords, 3, 2, "Save Password",
         "Shown when the share's password isn't in your login keyring. Reconnects the share so you can turn "
         "on “Remember this password”."},
        {&platform::finderDesktopWords, 4, 0, "Allow Finder Access",
         "macOS asks once whether Corvane may control Finder. Allow it: that's how icon positions are saved "
         "and restored."},
        {&platform::finderDesktopWords, 4, 1, "Sort By: None",
         "Set the Desktop's Sort By to None in Finder ▸ View ▸ Show View Options, otherwise Finder "
         "rearranges "
         "the icons itself."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.words == &platform::linuxDesktopWords ? " (Linux)" : ""));
        world.sim.words = *c.words;
        ASSERT_TRUE(load("IntroductionView"));
        QMetaObject::invokeMethod(harness.root(), "go", Q_ARG(QVariant, c.page));
        QQuickItem* page = find("currentPage");
        ASSERT_TRUE(page);
        std::vector<QQuickItem*> titles, descriptions;
        const std::vector<QQuickItem*> all = test::itemsUnder(page);
        for (QQuickItem* item : all) {
            if (item->objectName() == "rowTitle" && item->isVisible())
                titles.push_back(item);
            if (item->objectName() == "rowDescription" && item->isVisible())
                descriptions.push_back(item);
        }
        // A title index past the end would read out of range, hence the assertion before it is
        // used.
        ASSERT_GT(titles.size(), std::size_t(c.row));
        EXPECT_EQ(titles[c.row]->property("text").toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(descriptions[c.row]->property("text").toString(), QString::fromUtf8(c.description));
    }

    // The settings switch and the password badge.
    struct Other {
        const platform::DesktopWords* words;
        const char* switchTitle;
        const char* switchHelp;
        const char* badge;
    };
    const Other others[] = {
        {&platform::finderDesktopWords, "Open Finder window when mounting",
         "When disabled, volumes are mounted silently in the background without opening a Finder window.",
         "The password isn't saved in your Keychain, so Corvane can't reconnect this share after a restart"},
        {&platform::linuxDesktopWords, "Open file manager window when mounting",
         "When disabled, volumes are mounted silently in the background without opening a file manager "
         "window.",
         "The password isn't saved in your login keyring, so Corvane can't reconnect this share after a "
         "restart"},
    };
    // The one volume has no saved password, so the popover shows the password badge whose help
    // text is checked.
    world.trackConnected({"Media"});
    world.services->editVolumesWithoutSavedPassword(
        [&](auto& set) { set.insert(world.settings->trackedVolumes()[0].localPath); });
    for (const auto& o : others) {
        SCOPED_TRACE(o.switchTitle);
        world.sim.words = *o.words;
        // The switch keeps one object name on both desktops; only its title and help text change
        // with the words.
        ASSERT_TRUE(load("GeneralSettingsView"));
        EXPECT_EQ(find("openFinderWindow")->property("title").toString(), QString::fromUtf8(o.switchTitle));
        EXPECT_EQ(find("openFinderWindow")->property("helpText").toString(), QString::fromUtf8(o.switchHelp));
        ASSERT_TRUE(load("StatusMenuView"));
        EXPECT_EQ(find("passwordBadge")->property("helpText").toString(), QString::fromUtf8(o.badge));
    }
}

} // namespace
