import QtQuick
// Loaded before the window's own Escape shortcut is made: only then does an open menu or list of
// the toolkit's take Escape first.
import QtQuick.Controls
import QtQuick.Window
import Corvane.Ui

// The popover under the tray icon: a frameless tool window that closes when it loses activation. Its
// background is opaque: transparent corners render black on X11 without a compositor. The scenes size
// and place it, in one step, whenever its content's size changes: above an icon at the bottom of the
// screen, a window that grew by itself would first reach down over the icon. On a desktop with no tray
// the scenes show it as an ordinary window instead (`asWindow`), framed and kept until it is closed.
Window {
    id: window

    required property ViewContext context
    required property var scenes
    property bool asWindow: false

    title: "Corvane"
    flags: asWindow ? Qt.Window : Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    visible: false
    color: SystemColors.windowBackground
    readonly property int contentWidth: Math.max(Math.ceil(content.implicitWidth), 280)
    readonly property int contentHeight: Math.max(Math.ceil(content.implicitHeight), 80)
    // The height there is on the icon's side of the screen; the view's list scrolls beyond it.
    property real availableHeight: 0
    width: 280
    height: 80

    onActiveChanged: if (!asWindow && !active && visible) scenes.closePopover()
    // Each showing puts focus on the first control. Without the keyboard's ring: the popover mostly
    // opens under the pointer, and a ring would bring up that control's help text as well.
    function focusFirstControl() {
        const first = contentItem.nextItemInFocusChain(true)
        if (first)
            first.forceActiveFocus(Qt.ActiveWindowFocusReason)
    }

    Rectangle {
        visible: !window.asWindow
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
        onVisibleChanged: if (visible) window.focusFirstControl()
        Component.onCompleted: setSource("qrc:/qt/qml/Corvane/Ui/StatusMenuView.qml", { context: window.context })
    }
    Binding {
        target: content.item
        property: "maximumHeight"
        value: window.availableHeight
        when: content.item !== null && window.availableHeight > 0
    }

    // Held by an item of the window: an open menu then takes Escape first, and only the next one
    // closes the popover.
    Item {
        Shortcut {
            sequence: "Esc"
            onActivated: scenes.closePopover()
        }
    }
}
