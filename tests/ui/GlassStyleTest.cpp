/*
 * Renders glass-styled QML items through a test harness and checks both the drawn pixels and the
 * properties of the named child items that draw each card's fill, tint and border. It also checks
 * that each symbol name the app uses resolves to an icon file that exists, and that a symbol is
 * drawn only in its own colour. Finally it checks that SystemColors switches between its light and
 * dark colours when the application palette's window colour changes, and that it signals the
 * switch once.
 */
#include "support/QmlHarness.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"

#include <QGuiApplication>
#include <QPalette>

#include <QtQml/qqmlextensionplugin.h>

// Links the statically built QML plugin in, so that "import Corvane.Ui" resolves in the harness's
// engine.
Q_IMPORT_QML_PLUGIN(Corvane_UiPlugin)

using namespace corvane;

namespace {

// Each item gets an objectName so the test can look it up with harness.find after loading.
const QString kCards = R"(
import QtQuick
import Corvane.Ui
Row {
    spacing: 8
    padding: 8
    GlassCard {
        objectName: "tinted"
        cornerRadius: 14
        tint: SystemColors.red
        padding: 10
        contentItem: Text { text: "Tinted"; color: "white"; font.pixelSize: 12 }
    }
    GlassCard {
        objectName: "plain"
        cornerRadius: 9
        contentItem: Item { implicitWidth: 30; implicitHeight: 30 }
    }
    GlassCapsule {
        objectName: "capsule"
        leftPadding: 7; rightPadding: 7; topPadding: 2; bottomPadding: 2
        contentItem: Text { text: "3"; font.pixelSize: 10 }
    }
    GlassContainer {
        objectName: "container"
        spacing: 8
        contentItem: Item { implicitWidth: 20; implicitHeight: 20 }
    }
}
)";

TEST(GlassStyle, CardsCapsulesAndContainersTakeThePlainLooksHere) {
    test::QmlHarness harness;
    ASSERT_TRUE(harness.load(kCards));
    QImage image = harness.renderTo("glass-styles");
    ASSERT_FALSE(image.isNull());
    // The tinted card is red under its text (sampled just inside its lower edge): the red that white
    // text reads on.
    auto* card = harness.find("tinted");
    // Three pixels up from the bottom edge lies inside the card's 10 px padding, so the sample
    // hits the fill and not the text. The point is mapped to scene coordinates because the
    // rendered image covers the whole scene.
    QPointF inside = card->mapToScene(QPointF(card->width() / 2, card->height() - 3));
    QColor sample = image.pixelColor(inside.toPoint());
    auto* colors =
        harness.engine().singletonInstance<ui::SystemColors*>(qmlTypeId("Corvane.Ui", 1, 0, "SystemColors"));
    ASSERT_TRUE(colors);
    // The expected colour comes from the same SystemColors singleton the QML uses, so the check
    // follows whichever light or dark table is active.
    const QColor fill = colors->labelFill(colors->red());
    EXPECT_NEAR(sample.red(), fill.red(), 12);
    EXPECT_NEAR(sample.green(), fill.green(), 12);
    // This guards against a greyish sample that would still fall within the tolerance of 12 per
    // channel.
    EXPECT_GT(sample.red(), 2 * sample.green());

    auto* tinted = harness.find("tinted");
    auto* tintedFill = tinted->findChild<QQuickItem*>("glassCardTint");
    auto* tintedBorder = tinted->findChild<QQuickItem*>("glassCardBorder");
    ASSERT_TRUE(tintedFill && tintedBorder);
    EXPECT_EQ(tintedFill->property("radius").toReal(), 14);
    EXPECT_TRUE(tintedBorder->isVisible());
    EXPECT_EQ(tintedBorder->property("border").value<QObject*>()->property("width").toReal(), 0.5);
    QColor borderColor =
        tintedBorder->property("border").value<QObject*>()->property("color").value<QColor>();
    // A tolerance of 0.002 absorbs 8-bit rounding: 0.3 × 255 = 76.5, and 76/255 ≈ 0.298 while
    // 77/255 ≈ 0.302.
    EXPECT_NEAR(borderColor.alphaF(), 0.3, 0.002);
    // Masking off the alpha byte compares only RGB, which must be pure white.
    EXPECT_EQ(borderColor.rgb() & 0xffffff, 0xffffffu);
    EXPECT_EQ(tintedBorder->size(), tinted->size()); // the stroke lies wholly inside the card

    auto* plain = harness.find("plain");
    auto* plainFill = plain->findChild<QQuickItem*>("glassCardFill");
    EXPECT_EQ(plainFill->property("radius").toReal(), 9);
    EXPECT_FALSE(plain->findChild<QQuickItem*>("glassCardBorder")->isVisible());
    EXPECT_FALSE(plain->findChild<QQuickItem*>("glassCardTint")->isVisible());
    // The colour is compared exactly, with no tolerance, because it is read from the item's
    // property and not sampled from pixels.
    EXPECT_EQ(plainFill->property("color").value<QColor>(), QColor(0, 0, 0, 13));

    // The container adds nothing around its content.
    auto* container = harness.find("container");
    // The container's spacing of 8 does not widen it: its implicit size equals its content's 20 ×
    // 20.
    EXPECT_EQ(container->implicitWidth(), 20);
    EXPECT_EQ(container->implicitHeight(), 20);
}

TEST(Symbols, EveryNamedSymbolHasArtworkOnThisMachine) {
    for (const char* name :
         {"externaldrive.connected.to.line.below", "externaldrive.trianglebadge.exclamationmark",
          "externaldrive.badge.minus", "eject", "arrow.clockwise", "key", "minus.circle", "pause.circle",
          "info.circle.fill", "exclamationmark.triangle.fill", "exclamationmark.octagon.fill", "xmark",
          "gear", "line.3.horizontal"}) {
        QString file = ui::iconFileForSymbol(name);
        EXPECT_FALSE(file.isEmpty()) << name;
        // The path must exist on disk, so this depends on the icon artwork installed on the
        // machine running the test.
        EXPECT_TRUE(QFile::exists(file)) << name << " -> " << file.toStdString();
    }
    // An unknown name yields an empty path rather than a fallback icon.
    EXPECT_TRUE(ui::iconFileForSymbol("no.such.symbol").isEmpty());
}

TEST(Symbols, ASymbolIsDrawnInItsColour) {
    test::QmlHarness harness;
    ASSERT_TRUE(harness.load(R"(
import QtQuick
import Corvane.Ui
SymbolIcon { name: "eject"; color: "#ff0000"; pointSize: 26 }
)"));
    QImage image = harness.renderTo("symbol-eject-red");
    int red = 0, other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                ++red;
            else if (c != QColor(236, 236, 236) && c.saturation() > 0 && c.hue() != 0)
                ++other;
        }
    // More than 20 strongly red pixels shows the glyph was actually drawn in the requested colour.
    EXPECT_GT(red, 20);
    EXPECT_EQ(other, 0);
}

} // namespace

namespace {

TEST(SystemColors, FollowTheDesktopsLightOrDarkScheme) {
    QPalette original = QGuiApplication::palette();
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QGuiApplication::setPalette(light);
    // The colours are read from the palette at construction, so the light palette must be set
    // before this line.
    ui::SystemColors colors;
    EXPECT_FALSE(colors.dark());
    EXPECT_EQ(colors.green(), QColor(0, 125, 45));

    int changes = 0;
    QObject::connect(&colors, &ui::SystemColors::changed, [&] { ++changes; });
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QGuiApplication::setPalette(dark);
    // Lets any queued palette-change notification reach the object before dark() and the signal
    // count are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(colors.dark());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(colors.green(), QColor(48, 209, 88));
    // Restores the palette so later tests in the process start from the original one.
    QGuiApplication::setPalette(original);
}

} // namespace
