import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Corvane.Ui

// About Corvane: name, version and what it does.
Window {
    id: window

    required property var settings
    required property var services
    required property var scenes

    title: qsTr("About Corvane")
    visible: false
    color: SystemColors.windowBackground
    width: 340
    height: column.implicitHeight + 40
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "externaldrive.connected.to.line.below"
            color: SystemColors.accent
            pointSize: 40
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Qt.application.name
            font.pixelSize: 18
            font.bold: true
            color: SystemColors.primary
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Version %1").arg(Qt.application.version)
            color: SystemColors.secondary
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Keeps your SMB network shares connected.")
            color: SystemColors.primary
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("OK")
            onClicked: window.close()
        }
    }
}
