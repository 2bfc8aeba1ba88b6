import QtQuick
import QtQuick.Window
import Corvane.Ui

// The popover under the tray icon: a frameless tool window that closes when it loses activation. Its
// background is opaque: transparent corners render black on X11 without a compositor.
Window {
    id: window

    required property ViewContext context
    required property var scenes

    title: "Corvane"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    visible: false
    color: SystemColors.windowBackground
    width: Math.max(content.implicitWidth, 280)
    height: Math.max(content.implicitHeight, 80)

    onActiveChanged: if (!active && visible) scenes.closePopover()

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: SystemColors.separator
        border.width: 1
        z: 1
    }

    Loader {
        id: content
        anchors.fill: parent
        // The view is made ahead of the first click; it counts as shown only while the window is.
        visible: window.visible
        Component.onCompleted: setSource("qrc:/qt/qml/Corvane/Ui/StatusMenuView.qml", { context: window.context })
    }

    Shortcut {
        sequence: "Esc"
        onActivated: scenes.closePopover()
    }
}
