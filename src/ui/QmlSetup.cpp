#include "ui/QmlSetup.h"

#include <QQmlEngine>
#include <QQuickStyle>

namespace corvane::ui {

void prepareEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Our own looks are drawn in QML; the Basic style is the neutral base under them. The style can
    // only be chosen before the first engine loads anything.
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        return true;
    }();
    Q_UNUSED(styled);
}

} // namespace corvane::ui
