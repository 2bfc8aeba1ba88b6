#pragma once

#include "platform/Application.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>

namespace corvane::platform {

// The running Qt application. Linux desktops have no activation policy: a tray-only app is one that
// keeps running when its last window closes, and whose windows ask to come to the front when shown.
class QtApplication final : public Application {
  public:
    void setActivationPolicyAccessory() override {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void activate() override {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible())
                window->requestActivate();
    }

    void addWillTerminateObserver(std::function<void()> observer) override {
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             [observer = std::move(observer)] { observer(); });
    }
};

} // namespace corvane::platform
