import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Stand-in for the settings window's content until the real view takes its place.
Item {
    id: root

    property var settings
    property var services
    property var scenes

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Switch {
            text: qsTr("Remount dropped shares")
            checked: root.settings ? root.settings.autoRemountEnabled : false
            onToggled: root.settings.autoRemountEnabled = checked
        }
        Switch {
            text: qsTr("Mount shares at login")
            checked: root.settings ? root.settings.mountAtLoginEnabled : false
            onToggled: root.settings.mountAtLoginEnabled = checked
        }
        Switch {
            text: qsTr("Start Corvane at login")
            checked: root.settings ? root.settings.launchAtLoginEnabled : false
            onToggled: root.settings.launchAtLoginEnabled = checked
        }
    }
}
