import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// A labelled row of a grouped form: the title at the leading edge, the value side at the trailing one.
RowLayout {
    id: row
    property string title: ""
    default property alias value: valueSide.data
    Layout.fillWidth: true
    spacing: 8

    Text {
        objectName: "formRowTitle"
        Layout.alignment: Qt.AlignTop
        text: row.title
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.pixelSize: TextStyle.body
        color: SystemColors.primary
    }
    Item { Layout.fillWidth: true }
    ColumnLayout {
        id: valueSide
        Layout.alignment: Qt.AlignTop
        spacing: 4
    }
}
