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
    HelpTip { text: row.helpText; shown: hover.hovered || control.visualFocus }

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
        Accessible.name: row.title
        Accessible.description: row.helpText
        onToggled: row.toggled(checked)
        // The style's switch in its size, in the app's colours: an off track that shows on the form's
        // light fill as well as on the dark one, the accent colour when on.
        indicator: Item {
            implicitWidth: 56
            implicitHeight: 28
            x: control.leftPadding + (control.availableWidth - width) / 2
            y: control.topPadding + (control.availableHeight - height) / 2
            Rectangle {
                objectName: "switchTrack"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 16
                radius: 8
                color: control.checked ? SystemColors.accent
                                       : (SystemColors.dark ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(0, 0, 0, 0.22))
                Behavior on color { ColorAnimation { duration: 120 } }
            }
            Rectangle {
                objectName: "switchKnob"
                x: Math.max(0, Math.min(parent.width - width, control.visualPosition * parent.width - width / 2))
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                radius: 14
                color: control.down ? "#e6e6e6" : "white"
                border.width: 1
                border.color: SystemColors.dark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(0, 0, 0, 0.25)
                Behavior on x {
                    enabled: !control.down
                    SmoothedAnimation { velocity: 200 }
                }
            }
            FocusRing { shown: control.visualFocus; shapeRadius: 14 }
        }
    }
}
