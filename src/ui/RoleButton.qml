import QtQuick
import Corvane.Ui

// A pressable that reads with the role it is given (a link, a menu button): the toolkit reads a
// control by its type, whatever role it is given, so this is a plain item that behaves as a button.
// Tab reaches it and Space presses it, on release; a click presses it and gives it focus without the
// ring. Its look is its children's.
FocusItem {
    id: button

    signal clicked()
    readonly property bool hovered: hover.hovered
    property bool spaceDown: false

    activeFocusOnTab: true
    Accessible.onPressAction: clicked()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            spaceDown = true
            event.accepted = true
        }
    }
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat && spaceDown) {
            spaceDown = false
            event.accepted = true
            clicked()
        }
    }
    onActiveFocusChanged: if (!activeFocus) spaceDown = false

    HoverHandler { id: hover }
    TapHandler {
        onTapped: {
            button.forceActiveFocus(Qt.MouseFocusReason)
            button.clicked()
        }
    }
}
