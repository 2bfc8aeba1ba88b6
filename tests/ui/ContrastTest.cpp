#include "ui/SystemColors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace corvane;

namespace {

// Relative luminance and contrast ratio as WCAG 2 defines them, computed here on their own so that
// the colour table is checked against the definition rather than against itself.
double linearChannel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}
double luminance(const QColor& c) {
    return 0.2126 * linearChannel(c.redF()) + 0.7152 * linearChannel(c.greenF()) +
           0.0722 * linearChannel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// `top`, drawn with its own opacity, over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
                            static_cast<float>(mix(top.greenF(), bottom.greenF())),
                            static_cast<float>(mix(top.blueF(), bottom.blueF())));
}
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

constexpr double kText = 4.5;    // normal-size text (every text of the views is under 18 points)
constexpr double kGraphic = 3.0; // symbols, status dots, the focus ring, the highlighted item
// The opacity of the page's colour at the top of the tour's background, where its tint is strongest.
constexpr double kTourTintTop = 0.28;

struct Pair {
    std::string what;
    QColor foreground; // may be translucent: drawn over the background
    QColor background; // opaque
    double minimum;
};

std::vector<Pair> pairsOf(const ui::SystemColors& c) {
    const QColor window = c.windowBackground();
    struct Surface {
        const char* name;
        QColor color;
    };
    // Where the views put text and symbols: the window (and the popover), a card or capsule on it, a
    // bordered control, a row under the pointer or keyboard focus, a capsule on such a row.
    const QColor hoveredRow = over(withAlpha(c.primary(), 0.07), window);
    const Surface surfaces[] = {
        {"window", window},
        {"card", over(c.quaternaryFill(), window)},
        {"control", over(c.controlBackground(), window)},
        {"hovered row", hoveredRow},
        {"capsule on a hovered row", over(c.quaternaryFill(), hoveredRow)},
    };
    std::vector<Pair> pairs;
    const struct {
        const char* name;
        QColor color;
        double minimum;
    } onSurfaces[] = {
        {"primary text", c.primary(), kText},
        {"secondary text", c.secondary(), kText},
        {"tertiary text (a row's folder)", c.tertiary(), kText},
        {"orange text (Password needed)", c.orange(), kText},
        {"red text (Remove, a refused password)", c.red(), kText},
        {"accent text (the current tab)", c.accent(), kText},
        {"green symbol and status dot", c.green(), kGraphic},
        {"red symbol and status dot", c.red(), kGraphic},
        {"orange symbol", c.orange(), kGraphic},
        {"secondary symbol", c.secondary(), kGraphic},
        {"tertiary symbol (excluded badge)", c.tertiary(), kGraphic},
        {"focus ring", c.accent(), kGraphic},
    };
    // Text sits on the first four; symbols on all five.
    for (const auto& fg : onSurfaces)
        for (const auto& surface : surfaces) {
            if (fg.minimum == kText && &surface == &surfaces[4])
                continue;
            pairs.push_back({std::string(fg.name) + " on the " + surface.name, over(fg.color, surface.color),
                             surface.color, fg.minimum});
        }

    // The tour tints the window with its page's colour, from kTourTintTop at the top down to nothing
    // half-way: its titles and subtitles, and the texts of the card of rows over it, read at the tint's
    // darkest and lightest points, on every page's colour.
    const struct {
        const char* name;
        QColor color;
    } pageColors[] = {{"blue", c.blue()},     {"indigo", c.indigo()}, {"teal", c.teal()},
                      {"purple", c.purple()}, {"orange", c.orange()}, {"green", c.green()}};
    for (const auto& page : pageColors)
        for (double tint : {kTourTintTop, 0.0}) {
            const QColor tinted = over(withAlpha(page.color, tint), window);
            const std::string where =
                std::string(" on the tour's ") + page.name + " tint at " + std::to_string(tint).substr(0, 4);
            for (const auto& [surface, color] :
                 {std::pair{"", tinted}, std::pair{" (card)", over(c.quaternaryFill(), tinted)}}) {
                pairs.push_back({"primary text" + where + surface, c.primary(), color, kText});
                pairs.push_back({"secondary text" + where + surface, c.secondary(), color, kText});
            }
        }

    // Menus and the picker's list, with the item the keyboard is on.
    const QColor menu = c.menuBackground();
    pairs.push_back({"menu item text", c.primary(), menu, kText});
    pairs.push_back({"destructive menu item text (Quit)", c.red(), menu, kText});
    pairs.push_back({"highlighted item against the menu", c.selection(), menu, kGraphic});
    pairs.push_back({"highlighted item's text", c.selectionText(), c.selection(), kText});

    // White text and symbols on the filled buttons, the banner and the tinted cards, at the fill's
    // lighter top as well.
    const struct {
        const char* name;
        QColor color;
    } tints[] = {{"accent", c.accent()}, {"green", c.green()},  {"orange", c.orange()},
                 {"red", c.red()},       {"blue", c.blue()},    {"indigo", c.indigo()},
                 {"teal", c.teal()},     {"purple", c.purple()}};
    for (const auto& tint : tints) {
        const QColor fill = c.labelFill(tint.color);
        pairs.push_back({std::string("white on the ") + tint.name + " fill", Qt::white, fill, kText});
        pairs.push_back(
            {std::string("white on the ") + tint.name + " fill's top", Qt::white, fill.lighter(112), kText});
    }
    return pairs;
}

TEST(SystemColorsContrast, TextReadsAndControlsStandOutInBothSchemes) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ui::SystemColors colors;
        colors.setDark(dark);
        for (const Pair& pair : pairsOf(colors)) {
            ASSERT_EQ(pair.background.alpha(), 255) << pair.what;
            EXPECT_GE(contrast(over(pair.foreground, pair.background), pair.background), pair.minimum)
                << pair.what << ": " << pair.foreground.name(QColor::HexArgb).toStdString() << " on "
                << pair.background.name().toStdString();
        }
    }
}

TEST(SystemColorsContrast, ALabelFillKeepsAColourWhiteAlreadyReadsOnAndDarkensTheOthers) {
    ui::SystemColors colors;
    colors.setDark(false);
    // Dark enough already (with its lighter top): kept as it is.
    EXPECT_EQ(colors.labelFill(QColor(0, 60, 140)), QColor(0, 60, 140));
    // Too light: darkened, keeping its hue, until white reads on it.
    const QColor yellow(255, 214, 10);
    const QColor fill = colors.labelFill(yellow);
    EXPECT_LT(fill.value(), yellow.value());
    EXPECT_NEAR(fill.hueF(), yellow.hueF(), 0.02);
    EXPECT_GE(contrast(Qt::white, fill.lighter(112)), kText);
    // A translucent colour gives an opaque fill.
    EXPECT_EQ(colors.labelFill(QColor(0, 60, 140, 40)).alpha(), 255);
    // White itself ends as a grey white reads on.
    EXPECT_GE(contrast(Qt::white, colors.labelFill(Qt::white)), kText);
}

} // namespace
