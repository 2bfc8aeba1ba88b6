import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// An explanatory line of the tour: a tile tinted with the page's colour, a title and a description.
RowLayout {
    id: row
    // The page's colour, set by the rows card; the accent colour elsewhere.
    property color accent: SystemColors.accent
    property string systemImage
    property string title
    property string description
    // Whether a screen reader reads the texts (not on a page that only sizes the tour).
    property bool readable: true
    spacing: 14

    GlassCard {
        objectName: "tile"
        // A picture of the title: nothing to read.
        Accessible.ignored: true
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: 30
        Layout.preferredHeight: 30
        cornerRadius: 8
        tint: row.accent
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                name: row.systemImage
                color: "white"
                pointSize: 15
            }
        }
    }
    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        spacing: 2
        Text {
            objectName: "rowTitle"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !row.readable
            Layout.fillWidth: true
            text: row.title
            font.pixelSize: TextStyle.headline
            font.weight: Font.DemiBold
            color: SystemColors.primary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "rowDescription"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !row.readable
            Layout.fillWidth: true
            text: row.description
            font.pixelSize: TextStyle.callout
            color: SystemColors.secondary
            wrapMode: Text.Wrap
        }
    }
}
