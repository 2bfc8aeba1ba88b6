import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// The Tracked Volumes tab: the tracked volumes with their state and a Remove button, and the mounted
// SMB volumes nobody tracks with a Track button.
Pane {
    id: view
    required property ViewContext context
    readonly property var services: context.services
    padding: 20
    background: null

    // A row's volume is null only on its way out; nothing is read from it then.
    component VolumeLabel: ColumnLayout {
        required property VolumeItem volume
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        spacing: 2
        Text {
            objectName: "volumeName"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            text: volume ? volume.displayName : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: TextStyle.callout
            color: SystemColors.primary
        }
        Text {
            objectName: "volumePath"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            text: volume ? volume.localPath : ""
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font.pixelSize: TextStyle.caption
            color: SystemColors.secondary
        }
    }

    contentItem: ColumnLayout {
        spacing: 16

        FormSection {
            header: "Tracked Volumes"
            Layout.fillWidth: true
            Text {
                objectName: "noTrackedVolumes"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: view.context.trackedVolumes.count === 0
                text: "No volumes tracked yet."
                font.pixelSize: TextStyle.body
                color: SystemColors.secondary
            }
            Repeater {
                objectName: "trackedRows"
                model: view.context.trackedVolumes
                delegate: RowLayout {
                    required property VolumeItem volume
                    required property string volumeId
                    objectName: "tracked:" + volumeId
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    Layout.bottomMargin: 2
                    readonly property bool mounted: volume ? volume.isMounted : false
                    // Mounted or not shows by shape as well as colour (a filled dot or a ring), and in
                    // words after the name.
                    Rectangle {
                        objectName: "statusDot"
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        readonly property color tone: parent.mounted ? SystemColors.green : SystemColors.red
                        color: parent.mounted ? tone : "transparent"
                        border.width: parent.mounted ? 0 : 1.5
                        border.color: tone
                    }
                    VolumeLabel { volume: parent.volume }
                    Text {
                        objectName: "volumeState"
                        text: parent.mounted ? "Connected" : "Disconnected"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        font.pixelSize: TextStyle.caption
                        color: SystemColors.secondary
                    }
                    GlassButton {
                        objectName: "removeButton"
                        text: "Remove"
                        capsuleShape: true
                        tint: SystemColors.red
                        Accessible.description: volume ? volume.displayName : ""
                        // No confirmation: the removal starts at once.
                        onClicked: if (volume) view.services.requestRemoveVolume(volume.localPath)
                    }
                }
            }
        }

        FormSection {
            objectName: "notTrackedSection"
            header: "Not Tracked"
            visible: view.context.untrackedVolumes.count > 0
            Layout.fillWidth: true
            Repeater {
                objectName: "untrackedRows"
                model: view.context.untrackedVolumes
                delegate: RowLayout {
                    required property VolumeItem volume
                    required property string volumeId
                    objectName: "untracked:" + volumeId
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    Layout.bottomMargin: 2
                    VolumeLabel { volume: parent.volume }
                    GlassProminentButton {
                        objectName: "trackButton"
                        text: "Track"
                        capsuleShape: true
                        Accessible.description: volume ? volume.displayName : ""
                        // By identity: the entry is looked up afresh, so a changed list never tracks
                        // another volume.
                        onClicked: view.services.requestTrackVolume(volumeId)
                    }
                }
            }
        }
    }
}
