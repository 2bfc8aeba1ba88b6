import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// One tracked volume in the status popover: the drive icon with its status dot, the name and mount
// folder with their badges, a status line that counts up every second, and at the trailing edge the
// remount counter or, while the pointer is over the row, the row's buttons. The row performs nothing
// itself: its actions are signals the popover connects.
//
// From the keyboard the row is one stop of the Tab chain: while focus is on it or on one of its
// buttons the buttons show as they do under the pointer, Tab and the Left and Right arrows go through
// them, and Space presses the one with focus.
//
// An item delegate rather than a plain control: the toolkit reads a control by its type, whatever role
// it is given, and this is the type that reads as an item of a list.
ItemDelegate {
    id: row

    // The volume shown; the row draws an empty state until it has one.
    property VolumeItem volume: null
    property bool needsPassword: false
    property bool passwordNotSaved: false
    // Where this desktop saves passwords, in its own word (ViewContext.words.keychain).
    property string keychain: ""
    // Animations can be switched off (renders and tests).
    property bool animated: true
    // The pointer is over the row; eased in and out over 0.15 s.
    readonly property bool isHovered: hover.hovered || forceHover
    // Shows the hovered state without a pointer (renders and tests).
    property bool forceHover: false
    // The buttons show under the pointer and while keyboard focus is on the row or one of them.
    readonly property bool showsActions: isHovered || activeFocus || actionHasFocus

    signal remove()
    signal manualMount()
    signal manualUnmount()
    signal toggleExclude()
    signal savePassword()

    readonly property string name: volume ? volume.displayName : ""
    readonly property string localPath: volume ? volume.localPath : ""
    readonly property bool mounted: volume ? volume.isMounted : false
    readonly property bool excluded: volume ? volume.isExcluded : false
    readonly property int remounts: volume ? volume.remountCount : 0

    // The buttons in their order; Left and Right step through those shown, the row itself first.
    readonly property var actions: [unmountButton, mountButton, savePasswordButton, excludeButton, removeButton]
    readonly property bool actionHasFocus: actions.some(button => button.activeFocus)
    function stepThroughActions(step) {
        const shown = actions.filter(button => button.visible)
        const to = shown.findIndex(button => button.activeFocus) + step
        if (to === -1)
            takeFocus()
        else if (to >= 0 && to < shown.length)
            shown[to].forceActiveFocus(Qt.TabFocusReason)
    }
    // Keyboard focus on the row itself.
    function takeFocus() {
        forceActiveFocus(Qt.TabFocusReason)
    }
    // A button that hides itself once it has acted (Unmount gives way to Mount) hands its focus to the
    // shown button nearest to it, the earlier one of two as near, or to the row: focus never stays on
    // a control that is gone. Done once the row has settled, when the replacement shows.
    function buttonHidden(button) {
        if (button.activeFocus)
            Qt.callLater(passFocusOn, button, button.visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }
    function passFocusOn(button, reason) {
        if (!button.activeFocus || button.visible || !visible)
            return
        const from = actions.indexOf(button)
        let nearest = null
        for (let i = 0; i < actions.length; ++i)
            if (actions[i].visible && (!nearest || Math.abs(i - from) < Math.abs(actions.indexOf(nearest) - from)))
                nearest = actions[i]
        if (nearest)
            nearest.forceActiveFocus(reason)
        else
            forceActiveFocus(reason)
    }
    Keys.onLeftPressed: stepThroughActions(-1)
    Keys.onRightPressed: stepThroughActions(1)

    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: name
    // What the row shows besides the name, as a screen reader reads it.
    Accessible.description: [folderName.text, status.text,
                             excluded ? excludedBadge.helpText : "",
                             passwordNotSaved ? passwordBadge.helpText : "",
                             remounts >= 1 ? counter.helpText : ""].filter(part => part.length > 0).join(". ")

    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5

    HoverHandler { id: hover }

    background: Rectangle {
        objectName: "rowBackground"
        radius: 10
        color: "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: SystemColors.primary
            opacity: row.showsActions ? 0.07 : 0
            Behavior on opacity {
                enabled: row.animated
                NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
            }
        }
        // Inside the row: rows fill the list from edge to edge.
        FocusRing { shown: row.visualFocus; shapeRadius: parent.radius; distance: -2 }
    }

    contentItem: RowLayout {
        spacing: 10

        // The drive icon with the status dot over its bottom-trailing corner.
        GlassCard {
            id: driveIcon
            objectName: "driveIcon"
            // The row's description says what the icon and its dot show.
            Accessible.ignored: true
            cornerRadius: 9
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            contentItem: Item {
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "externaldrive.connected.to.line.below"
                    color: SystemColors.secondary
                    pointSize: 15
                }
            }

            Item {
                id: statusDot
                objectName: "statusDot"
                parent: driveIcon
                z: 20
                width: 9
                height: 9
                // Aligned to the icon's bottom-trailing corner, then 2 points right and 2 down.
                x: driveIcon.width - width + 2
                y: driveIcon.height - height + 2
                readonly property color fill: row.mounted ? SystemColors.green : SystemColors.red

                // The glow: the dot's colour at opacity 0.6, fading out over about 3 points.
                Repeater {
                    model: 3
                    Rectangle {
                        required property int index
                        anchors.centerIn: parent
                        width: 9 + 2 * (index + 1)
                        height: width
                        radius: width / 2
                        color: statusDot.fill
                        opacity: 0.6 * (0.35 - index * 0.1)
                    }
                }
                Rectangle {
                    objectName: "statusDotFill"
                    anchors.fill: parent
                    radius: width / 2
                    color: statusDot.fill
                }
                // A border is drawn inside a rectangle's bounds: the ring is made larger by its line
                // width so that the stroke is centred on the circle's edge.
                Rectangle {
                    objectName: "statusDotRing"
                    anchors.centerIn: parent
                    width: parent.width + border.width
                    height: width
                    radius: width / 2
                    color: "transparent"
                    border.color: SystemColors.windowBackground
                    border.width: 1.5
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            spacing: 1

            RowLayout {
                spacing: 4
                // The name and the folder take the space left and shorten with "…"; their widths are
                // rounded up so that a short text is never cut by a fraction of a pixel. The name is
                // given up last: it keeps its whole width, up to a quarter of the row, before the
                // folder gets any (a share's folder can be a long machine-made name).
                Text {
                    objectName: "volumeName"
                    Layout.alignment: Qt.AlignBaseline
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: row.name
                    textFormat: Text.PlainText
                    font.pixelSize: TextStyle.callout
                    font.weight: Font.Medium
                    color: SystemColors.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.minimumWidth: Math.min(Math.ceil(implicitWidth), Math.max(0, row.width / 4))
                    // A name cut short reads in full over it.
                    HoverHandler { id: nameHover }
                    HelpTip { text: row.name; shown: parent.truncated && (nameHover.hovered || row.visualFocus) }
                }
                Text {
                    id: folderName
                    objectName: "folderName"
                    Layout.alignment: Qt.AlignBaseline
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: row.volume ? row.volume.folderName : ""
                    textFormat: Text.PlainText
                    font.pixelSize: TextStyle.caption2
                    color: SystemColors.tertiary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.minimumWidth: 0
                }
                SymbolIcon {
                    id: excludedBadge
                    objectName: "excludedBadge"
                    visible: row.excluded
                    name: "pause.circle"
                    color: SystemColors.tertiary
                    pointSize: TextStyle.caption2
                    readonly property string helpText: "Excluded from auto-remount, mount-at-login, and keep-alive"
                    HoverHandler { id: excludedHover }
                    HelpTip { text: excludedBadge.helpText; shown: excludedHover.hovered }
                }
                SymbolIcon {
                    id: passwordBadge
                    objectName: "passwordBadge"
                    visible: row.passwordNotSaved
                    name: "key"
                    color: SystemColors.orange
                    pointSize: TextStyle.caption2
                    readonly property string helpText: "The password isn't saved in your " + row.keychain + ", so Corvane can't reconnect this share after a restart"
                    HoverHandler { id: keyHover }
                    HelpTip { text: passwordBadge.helpText; shown: keyHover.hovered }
                }
                Item {
                    Layout.fillWidth: true
                }
            }

            Text {
                id: status
                objectName: "statusLine"
                readonly property bool showsPasswordNeeded: row.needsPassword && !row.mounted
                // Bumped every second while the row is shown, so the status line is computed again.
                property int tick: 0
                // The record read as well, so that a drop or a ping shows at once rather than at the
                // next tick (every property of the item is announced by the same signal).
                readonly property bool recordMounted: row.volume ? row.volume.isMounted : false
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: showsPasswordNeeded ? "Password needed" : (tick, recordMounted, row.volume ? row.volume.statusText() : "")
                font.pixelSize: TextStyle.caption2
                color: showsPasswordNeeded ? SystemColors.orange : SystemColors.secondary
                Timer {
                    interval: 1000
                    repeat: true
                    // Only while someone can read it: an item stays visible in a hidden window, and a
                    // tick a second per row would wake the app all day with the popover closed.
                    running: row.visible && row.Window.window !== null && row.Window.window.visible
                    onTriggered: status.tick += 1
                    // Coming on screen counts as a tick: the line shows the age now, not the one from
                    // when the row was last shown.
                    onRunningChanged: if (running) status.tick += 1
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 4
        }

        // The trailing element: the buttons while hovered, else the remount counter when there is one.
        Item {
            implicitWidth: row.showsActions ? buttons.implicitWidth : (counter.visible ? counter.implicitWidth : 0)
            implicitHeight: Math.max(buttons.implicitHeight, counter.implicitHeight)

            GlassCapsule {
                id: buttons
                objectName: "rowButtons"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                // Shown at once for the keyboard, whose next Tab must find the buttons there.
                visible: opacity > 0 || row.showsActions
                opacity: row.showsActions ? 1 : 0
                scale: row.showsActions ? 1 : 0.9
                Behavior on opacity { enabled: row.animated; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                Behavior on scale { enabled: row.animated; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5

                contentItem: RowLayout {
                    spacing: 10
                    RowButton {
                        id: unmountButton
                        objectName: "unmountButton"
                        visible: row.mounted
                        symbol: "eject"
                        tint: SystemColors.red
                        helpText: "Unmount " + row.name
                        onClicked: row.manualUnmount()
                        onVisibleChanged: if (!visible) row.buttonHidden(this)
                    }
                    RowButton {
                        id: mountButton
                        objectName: "mountButton"
                        visible: !row.mounted && row.volume !== null && row.volume.hasRemountURL
                        symbol: "arrow.clockwise"
                        tint: SystemColors.green
                        helpText: "Mount " + row.name
                        onClicked: row.manualMount()
                        onVisibleChanged: if (!visible) row.buttonHidden(this)
                    }
                    RowButton {
                        id: savePasswordButton
                        objectName: "savePasswordButton"
                        visible: row.passwordNotSaved
                        symbol: "key"
                        tint: SystemColors.orange
                        helpText: "Save the password for " + row.name + "…"
                        onClicked: row.savePassword()
                        onVisibleChanged: if (!visible) row.buttonHidden(this)
                    }
                    RowButton {
                        id: excludeButton
                        objectName: "excludeButton"
                        symbol: "externaldrive.badge.minus"
                        tint: row.excluded ? SystemColors.orange : SystemColors.secondary
                        helpText: row.excluded
                                  ? "Resume auto-remount, mount-at-login, and keep-alive for " + row.name
                                  : "Exclude " + row.name + " from auto-remount, mount-at-login, and keep-alive"
                        onClicked: row.toggleExclude()
                    }
                    RowButton {
                        id: removeButton
                        objectName: "removeButton"
                        symbol: "minus.circle"
                        tint: SystemColors.red
                        helpText: "Stop tracking this volume"
                        onClicked: row.remove()
                    }
                }
            }

            GlassCapsule {
                id: counter
                objectName: "remountCounter"
                // Read in the row's description.
                Accessible.ignored: true
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !row.showsActions && row.remounts >= 1
                leftPadding: 7
                rightPadding: 7
                topPadding: 2
                bottomPadding: 2
                readonly property string helpText: row.remounts + " automatic remount(s) this session"
                HoverHandler { id: counterHover }
                HelpTip { text: counter.helpText; shown: counterHover.hovered }
                contentItem: RowLayout {
                    spacing: 2
                    SymbolIcon { name: "arrow.clockwise"; color: SystemColors.secondary; pointSize: TextStyle.caption2 }
                    Text {
                        objectName: "remountCount"
                        text: row.remounts
                        font.pixelSize: TextStyle.caption2
                        color: SystemColors.secondary
                    }
                }
            }
        }
    }
}
