import QtQuick
import QtQuick.Controls
import Corvane.Ui

// A control's help text as a tooltip over it, made only while it shows. The text is shown as plain
// text: help texts carry volume names, which the server chooses, and the toolkit's tooltip would
// render markup in them (and fetch the images it names).
Loader {
    id: tip
    property string text: ""
    // While the pointer rests on the control, or keyboard focus is on it.
    property bool shown: false

    active: shown && text.length > 0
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
