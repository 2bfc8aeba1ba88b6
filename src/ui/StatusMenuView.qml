import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Stand-in for the status popover's content until the real view takes its place.
Item {
    id: root

    property var settings
    property var services
    property var scenes

    implicitWidth: 300
    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Label {
            text: "Corvane"
            font.bold: true
            font.pixelSize: 15
        }
        Label {
            objectName: "trackedCount"
            text: root.services && root.services.started ? qsTr("Looking after your shares") : qsTr("Starting…")
        }
        RowLayout {
            Button { text: qsTr("Settings…"); onClicked: { root.scenes.closePopover(); root.scenes.openSettings() } }
            Button { text: qsTr("About"); onClicked: { root.scenes.closePopover(); root.scenes.showAbout() } }
            Item { Layout.fillWidth: true }
            Button { objectName: "quit"; text: qsTr("Quit"); onClicked: root.scenes.quit() }
        }
    }
}
