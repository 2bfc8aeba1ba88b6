import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// A section of a grouped form: its header above an inset box that holds the rows.
ColumnLayout {
    id: section
    property string header: ""
    default property alias rows: box.data
    spacing: 6

    Text {
        objectName: "sectionHeader"
        Accessible.role: Accessible.Heading
        Accessible.name: text
        visible: section.header.length > 0
        Layout.leftMargin: 4
        text: section.header
        font.pixelSize: TextStyle.body
        font.weight: Font.DemiBold
        color: SystemColors.primary
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 20
        radius: 8
        color: SystemColors.quaternaryFill
        border.color: SystemColors.separator
        border.width: 0.5
        ColumnLayout {
            id: box
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 10
        }
    }
}
