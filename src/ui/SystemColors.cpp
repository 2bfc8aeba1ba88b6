#include "ui/SystemColors.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace corvane::ui {

namespace {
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
    forced_ = true;
    if (dark_ == dark)
        return;
    dark_ = dark;
    emit changed();
}

bool SystemColors::eventFilter(QObject* watched, QEvent* event) {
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
