/*
 * Holds the views' light or dark colour choice and derives fills that keep white text readable.
 * The scheme is read from the application palette at construction and again on each palette
 * change, until setDark forces it. labelFill measures contrast with WCAG relative luminance.
 */
#include "ui/SystemColors.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <cmath>

namespace corvane::ui {

namespace {
// Converts an sRGB channel in 0 to 1 to linear light.
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
double luminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
double contrastWithWhite(const QColor& c) {
    // The WCAG contrast ratio of white, whose luminance is 1, over the colour: (1 + 0.05) / (L +
    // 0.05).
    return 1.05 / (luminance(c) + 0.05);
}

bool desktopIsDark() {
    // A dark window colour means a dark scheme.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}
} // namespace

SystemColors::SystemColors(QObject* parent) : QObject(parent), dark_(desktopIsDark()) {
    if (qApp)
        qApp->installEventFilter(this);
}

void SystemColors::setDark(bool dark) {
    // Set even when the value is unchanged, so from then on palette changes are ignored for good.
    forced_ = true;
    if (dark_ == dark)
        return;
    dark_ = dark;
    emit changed();
}

QColor SystemColors::labelFill(const QColor& color) const {
    QColor fill = color.toRgb();
    // Forced opaque, so that contrast is judged on the solid colour. The loop stops after 100
    // steps at most.
    fill.setAlpha(255);
    // Each step takes 3 % off the value; black ends it at the latest.
    for (int step = 0; step < 100 && contrastWithWhite(fill.lighter(112)) < 4.5; ++step)
        fill = fill.darker(103);
    return fill;
}

bool SystemColors::eventFilter(QObject* watched, QEvent* event) {
    // Skipped once forced. Otherwise changed fires only when the scheme actually flips, not on
    // every palette change.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !forced_) {
        bool dark = desktopIsDark();
        if (dark != dark_) {
            dark_ = dark;
            emit changed();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane::ui
