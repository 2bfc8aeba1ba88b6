import QtQuick
import QtQuick.Window
import Corvane.Ui

// The popover under the tray icon: a frameless tool window that closes when it loses activation. Its
// background is opaque: transparent corners render black on X11 without a compositor.
Window {
    id: window

    required property var settings
    required property var services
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
        Component.onCompleted: setSource("qrc:/qt/qml/Corvane/Ui/StatusMenuView.qml", {
            settings: window.settings, services: window.services, scenes: window.scenes
        })
    }

    Shortcut {
        sequence: "Esc"
        onActivated: scenes.closePopover()
    }
}
