#pragma once

class QQmlEngine;

namespace corvane::ui {

// Makes the app's QML module, compiled into the program's resources, importable as "Corvane.Ui".
void prepareEngine(QQmlEngine& engine);

} // namespace corvane::ui
