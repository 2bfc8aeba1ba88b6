import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// A switch row of a grouped form, with an optional tooltip. `toggled` is the user's change only.
RowLayout {
    id: row
    property string title: ""
    property string helpText: ""
    property alias checked: control.checked
    property alias control: control
    signal toggled(bool checked)
    Layout.fillWidth: true
    opacity: enabled ? 1 : 0.45

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && row.helpText.length > 0
    ToolTip.text: row.helpText

    Text {
        // A wrapping text's natural width would make the row as wide as the whole title; it takes
        // the width the row leaves instead, and wraps there.
        Layout.fillWidth: true
        Layout.preferredWidth: 200
        Layout.alignment: Qt.AlignVCenter
        text: row.title
        wrapMode: Text.Wrap
        font.pixelSize: TextStyle.body
        color: SystemColors.primary
    }
    Switch {
        id: control
        objectName: row.objectName + "Switch"
        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
        padding: 0
        onToggled: row.toggled(checked)
    }
}
