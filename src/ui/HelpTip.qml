import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Corvane.Ui

// A control's help text as a tooltip over it, made only while it shows. The text is shown as plain
// text: help texts carry volume names, which the server chooses, and the toolkit's tooltip would
// render markup in them (and fetch the images it names).
Loader {
    id: tip
    property string text: ""
    // While the pointer rests on the control, or keyboard focus is on it.
    property bool shown: false

    // Keyboard focus shown on a control apart from this one (neither inside it nor around it): a tip
    // brought up by the pointer would cover that control, so it waits.
    readonly property Item focused: Window.activeFocusItem
    readonly property bool keyboardElsewhere: {
        if (!focused || focused.visualFocus !== true || !parent)
            return false
        for (let item = focused; item; item = item.parent)
            if (item === parent)
                return false
        for (let item = parent; item; item = item.parent)
            if (item === focused)
                return false
        return true
    }

    // Never over a control that has gone (a row's button hides itself once it has acted).
    active: shown && text.length > 0 && visible && !keyboardElsewhere
    sourceComponent: ToolTip {
        id: popup
        objectName: "helpTip"
        parent: tip.parent
        visible: true
        text: tip.text
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: popup.font
            color: popup.palette.toolTipText
        }
    }
}
