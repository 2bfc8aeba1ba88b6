#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvane::ui {

// What the views ask of the app around them: windows opened and closed by their identifier, the
// settings window, the About panel, activation and quitting. The app entry provides the real one.
class Scene : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the app")

  public:
    // The identifier of the introduction tour's window.
    static constexpr const char* introductionWindow = "introduction";

    using QObject::QObject;

    Q_INVOKABLE virtual void openWindow(const QString& identifier) = 0;
    Q_INVOKABLE virtual void dismissWindow(const QString& identifier) = 0;
    Q_INVOKABLE virtual void openSettings() = 0;
    Q_INVOKABLE virtual void showAboutPanel() = 0;
    // Brings the app's windows to the front.
    Q_INVOKABLE virtual void activate() = 0;
    Q_INVOKABLE virtual void terminate() = 0;
};

} // namespace corvane::ui
