#include "platform/linux/QtScreen.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace corvane::platform {

std::optional<ScreenFrame> QtScreen::mainScreenFrame() const {
    // Asking a plain core application for screens would abort; it has none.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    QRect geometry = screen->geometry();
    return ScreenFrame{static_cast<double>(geometry.x()), static_cast<double>(geometry.y()),
                       static_cast<double>(geometry.width()), static_cast<double>(geometry.height())};
}

} // namespace corvane::platform
