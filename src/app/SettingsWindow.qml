import QtQuick
// Loaded before the window's own Escape shortcut is made: only then does an open menu or list of
// the toolkit's take Escape first.
import QtQuick.Controls
import QtQuick.Window
import Corvane.Ui

// The settings window: an ordinary top-level window, one for the app, hidden (not destroyed) on close.
Window {
    id: window

    required property ViewContext context

    // The desktop adds " — Corvane" to the title.
    title: qsTr("Settings")
    visible: false
    color: SystemColors.windowBackground
    width: Math.max(content.implicitWidth, 360)
    height: Math.max(content.implicitHeight, 200)
    // The content is laid out for this width at most; the user cannot widen the window past it.
    maximumWidth: 400

    Loader {
        id: content
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Corvane/Ui/SettingsView.qml", { context: window.context })
    }

    // Opens with its first control focused, as Tab would reach it.
    onVisibleChanged: if (visible) Qt.callLater(focusFirstControl)
    function focusFirstControl() {
        const first = visible ? contentItem.nextItemInFocusChain(true) : null
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }
    // Held by an item of the window: an open list takes Escape first, and only the next one closes
    // the window.
    Item {
        Shortcut {
            sequence: "Esc"
            onActivated: window.close()
        }
    }
}
