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

    // Track and Remove take a volume's row away: focus follows the volume to the button of its new row
    // in the other section, or, when it shows nowhere (a removed volume that is not mounted), goes to
    // the row that took its place. It never stays on a button that has gone.
    property string focusFollows: ""
    property int followIndex: 0
    property int followReason: Qt.OtherFocusReason
    function follow(button, volumeId, index) {
        focusFollows = button.activeFocus ? volumeId : ""
        followIndex = index
        followReason = button.visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason
    }
    function arrived(button, volumeId) {
        if (focusFollows.length > 0 && focusFollows === volumeId) {
            focusFollows = ""
            button.forceActiveFocus(followReason)
        }
    }
    function departed(volumeId) {
        if (focusFollows.length > 0 && focusFollows === volumeId)
            Qt.callLater(settleFocus)
    }
    function settleFocus() {
        if (focusFollows.length === 0)
            return
        focusFollows = ""
        const next = trackedRows.itemAt(Math.min(followIndex, trackedRows.count - 1)) || untrackedRows.itemAt(0)
        if (next)
            next.button.forceActiveFocus(followReason)
    }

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
            // A name cut short reads in full over it.
            HoverHandler { id: nameHover }
            HelpTip { text: parent.text; shown: parent.truncated && nameHover.hovered }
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
                id: trackedRows
                objectName: "trackedRows"
                model: view.context.trackedVolumes
                delegate: RowLayout {
                    required property VolumeItem volume
                    required property string volumeId
                    required property int index
                    readonly property Item button: removeButton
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
                        id: removeButton
                        objectName: "removeButton"
                        text: "Remove"
                        capsuleShape: true
                        tint: SystemColors.red
                        Accessible.description: volume ? volume.displayName : ""
                        // No confirmation: the removal starts at once.
                        onClicked: {
                            view.follow(this, volumeId, index)
                            if (volume)
                                view.services.requestRemoveVolume(volume.localPath)
                        }
                        Component.onCompleted: view.arrived(this, volumeId)
                        Component.onDestruction: view.departed(volumeId)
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
                id: untrackedRows
                objectName: "untrackedRows"
                model: view.context.untrackedVolumes
                delegate: RowLayout {
                    required property VolumeItem volume
                    required property string volumeId
                    required property int index
                    readonly property Item button: trackButton
                    objectName: "untracked:" + volumeId
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    Layout.bottomMargin: 2
                    VolumeLabel { volume: parent.volume }
                    GlassProminentButton {
                        id: trackButton
                        objectName: "trackButton"
                        text: "Track"
                        capsuleShape: true
                        Accessible.description: volume ? volume.displayName : ""
                        // By identity: the entry is looked up afresh, so a changed list never tracks
                        // another volume.
                        onClicked: {
                            view.follow(this, volumeId, index)
                            view.services.requestTrackVolume(volumeId)
                        }
                        Component.onCompleted: view.arrived(this, volumeId)
                        Component.onDestruction: view.departed(volumeId)
                    }
                }
            }
        }
    }
}
