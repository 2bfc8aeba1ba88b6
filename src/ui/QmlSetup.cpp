#include "ui/QmlSetup.h"

#include <QQmlEngine>
#include <QQuickStyle>

namespace corvane::ui {

void prepareEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Our own looks are drawn in QML; the Basic style is the neutral base under them.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

} // namespace corvane::ui
