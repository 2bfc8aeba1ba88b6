#pragma once

#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QWindow>

namespace corvane::test {

// A key pressed and released as the keyboard sends it: the window's shortcuts see it first, then the
// item with focus. Shortcuts answer only in the active window, so activate it first.
inline void typeKey(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QString text = key == Qt::Key_Space                            ? QStringLiteral(" ")
                         : key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                         : key == Qt::Key_Escape                         ? QStringLiteral("\x1b")
                                                                         : QString();
    qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text);
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::processEvents();
}

} // namespace corvane::test
