import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Stand-in for the introduction tour until the real view takes its place.
Item {
    id: root

    property var settings
    property var services
    property var scenes

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 40

    function finish() {
        root.settings.hasSeenIntroduction = true
        root.services.holdsVolumePrompts = false
        root.scenes.dismissWindow("introduction")
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            text: qsTr("Welcome to Corvane")
            font.bold: true
            font.pixelSize: 18
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Corvane keeps your SMB network shares connected.")
        }
        Button {
            objectName: "getStarted"
            text: qsTr("Get Started")
            onClicked: root.finish()
        }
    }
}
