import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Corvane.Ui

// The popover of the menu-bar item: the announcement banner, the Sort-By warning while Finder arranges
// the desktop itself, a header with the connection summary, one row per tracked volume (or an empty
// card), and a footer with the Settings button and the overflow menu. Each showing asks the
// announcement service for a fresh feed.
Control {
    id: view

    required property ViewContext context
    // Animations can be switched off (renders and tests).
    property bool animated: true
    // The popover never grows past the screen: the volume list scrolls inside this height.
    property real maximumHeight: Screen.desktopAvailableHeight > 0 ? Screen.desktopAvailableHeight : 800

    readonly property var settings: context.settings
    readonly property var services: context.services
    readonly property VolumeListModel volumes: context.trackedVolumes
    readonly property string summary: context.summaryText(volumes.count, volumes.mountedCount)

    // One refresh per showing; the service itself ignores a request while a refresh runs.
    function appear() {
        services.announcements.requestRefresh()
    }
    // A menu left open would greet the next showing, holding the keyboard.
    onVisibleChanged: visible ? appear() : overflowMenu.close()
    Component.onCompleted: if (visible) appear()

    padding: 6
    implicitWidth: 300
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    background: null

    contentItem: ColumnLayout {
        id: column
        spacing: 0

        AnnouncementBannerView {
            id: banner
            objectName: "banner"
            Layout.fillWidth: true
            service: view.services.announcements
            animated: view.animated
        }

        // Finder's own arrangement defeats icon restores.
        Item {
            id: warning
            objectName: "sortByWarning"
            visible: view.services.desktopArrangementActive
            Layout.fillWidth: true
            implicitHeight: visible ? warningCard.implicitHeight + 6 : 0
            GlassCard {
                id: warningCard
                width: parent.width
                cornerRadius: 14
                tint: SystemColors.orange
                leftPadding: 12
                rightPadding: 12
                topPadding: 10
                bottomPadding: 10
                contentItem: RowLayout {
                    spacing: 8
                    SymbolIcon {
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle.fill"
                        color: "white"
                        pointSize: 13
                    }
                    Text {
                        objectName: "sortByText"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        text: view.context.words.fileManager + "'s Desktop \"Sort By\" is on, so saved icon positions can't be restored. Turn it off in " + view.context.words.fileManager + " ▸ View ▸ Show View Options (Sort By: None) to restore positions."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: "white"
                    }
                }
            }
        }

        // Header: the app's icon, its name and the summary, and the About button.
        RowLayout {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 4
            Layout.bottomMargin: 8
            spacing: 10

            GlassCard {
                objectName: "appIcon"
                Accessible.ignored: true
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                cornerRadius: 7
                tint: SystemColors.accent
                contentItem: Item {
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "externaldrive.connected.to.line.below"
                        color: "white"
                        pointSize: 16
                    }
                }
            }
            ColumnLayout {
                spacing: 0
                Text {
                    objectName: "appName"
                    text: "Corvane"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    font.pixelSize: TextStyle.headline
                    font.weight: Font.DemiBold
                    color: SystemColors.primary
                }
                Text {
                    id: summaryText
                    objectName: "summary"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: view.summary
                    textFormat: Text.PlainText
                    font.pixelSize: TextStyle.caption
                    color: SystemColors.secondary
                    // A changed count rolls in: the old text leaves upwards, the new one rises into place.
                    transform: Translate { id: summaryShift }
                    Behavior on text {
                        enabled: view.animated
                        SequentialAnimation {
                            ParallelAnimation {
                                NumberAnimation { target: summaryText; property: "opacity"; to: 0; duration: 120; easing.type: Easing.InQuad }
                                NumberAnimation { target: summaryShift; property: "y"; to: -4; duration: 120; easing.type: Easing.InQuad }
                            }
                            PropertyAction {}
                            PropertyAction { target: summaryShift; property: "y"; value: 4 }
                            ParallelAnimation {
                                NumberAnimation { target: summaryText; property: "opacity"; to: 1; duration: 180; easing.type: Easing.OutQuad }
                                NumberAnimation { target: summaryShift; property: "y"; to: 0; duration: 180; easing.type: Easing.OutQuad }
                            }
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            GlassButton {
                objectName: "aboutButton"
                circleShape: true
                symbol: "info"
                font.pixelSize: 12
                hoverEnabled: true
                helpText: "About Corvane"
                onClicked: view.context.scene.showAboutPanel()
            }
        }

        // The tracked volumes, in the store's order; the list scrolls once the popover reaches the
        // screen's height.
        Flickable {
            id: list
            objectName: "volumeList"
            visible: view.volumes.count > 0
            Layout.fillWidth: true
            readonly property real others: banner.implicitHeight + warning.implicitHeight + header.implicitHeight
                                           + 12 + footer.implicitHeight + view.topPadding + view.bottomPadding
            readonly property real available: Math.max(44, view.maximumHeight - others)
            Layout.preferredHeight: visible ? Math.min(rows.implicitHeight, available) : 0
            contentHeight: rows.implicitHeight
            contentWidth: width
            clip: contentHeight > height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            // Always shown while the list scrolls: the rows below the edge are there to be found.
            ScrollBar.vertical: ScrollBar { policy: list.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            Accessible.role: Accessible.List

            // Scrolls a row that takes keyboard focus into sight.
            function reveal(item) {
                const top = item.mapToItem(rows, 0, 0).y
                if (top < contentY)
                    contentY = top
                else if (top + item.height > contentY + height)
                    contentY = top + item.height - height
            }
            // The Up and Down arrows go from row to row.
            function focusRow(index) {
                const item = rowRepeater.itemAt(index)
                if (item)
                    item.takeFocus()
            }

            // "Stop tracking" takes its row away with the focus on it: focus goes to the row that takes
            // its place, else to the one before, else to the view's first control. It never stays on a
            // row that has gone.
            property string focusFollows: ""
            property int followIndex: 0
            property int followReason: Qt.OtherFocusReason
            function follow(row, volumeId, index) {
                const focused = row.Window.activeFocusItem
                focusFollows = row.activeFocus || row.actionHasFocus ? volumeId : ""
                followIndex = index
                followReason = focused && focused.visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason
            }
            function departed(volumeId) {
                if (focusFollows.length > 0 && focusFollows === volumeId)
                    Qt.callLater(settleFocus)
            }
            function settleFocus() {
                if (focusFollows.length === 0)
                    return
                focusFollows = ""
                const next = rowRepeater.itemAt(Math.min(followIndex, rowRepeater.count - 1))
                                 || column.nextItemInFocusChain(true)
                if (next)
                    next.forceActiveFocus(followReason)
            }

            Column {
                id: rows
                width: list.width
                spacing: 2
                Repeater {
                    id: rowRepeater
                    objectName: "volumeRows"
                    model: view.volumes
                    delegate: VolumeRow {
                        required volume
                        required property string volumeId
                        required property int index
                        objectName: "row:" + volumeId
                        width: rows.width
                        animated: view.animated
                        // Read through the row, which has a path only while it has a volume.
                        needsPassword: view.services.volumesNeedingPassword.indexOf(localPath) >= 0
                        passwordNotSaved: view.services.volumesWithoutSavedPassword.indexOf(localPath) >= 0
                        keychain: view.context.words.keychain
                        onRemove: {
                            list.follow(this, volumeId, index)
                            view.services.requestRemoveVolume(localPath)
                        }
                        onManualMount: view.services.requestManualMount(localPath)
                        onManualUnmount: view.services.requestManualUnmount(localPath)
                        onToggleExclude: view.context.setExcluded(!excluded, localPath)
                        onSavePassword: view.services.requestSavePassword(localPath)
                        Keys.onUpPressed: list.focusRow(index - 1)
                        Keys.onDownPressed: list.focusRow(index + 1)
                        onActiveFocusChanged: if (activeFocus) list.reveal(this)
                        Component.onDestruction: list.departed(volumeId)
                    }
                }
            }
        }

        GlassCard {
            objectName: "emptyState"
            visible: view.volumes.count === 0
            Layout.fillWidth: true
            cornerRadius: 14
            topPadding: 18
            bottomPadding: 18
            contentItem: ColumnLayout {
                spacing: 6
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "externaldrive.badge.plus"
                    color: SystemColors.secondary
                    pointSize: 24
                }
                Text {
                    objectName: "emptyTitle"
                    Layout.alignment: Qt.AlignHCenter
                    text: "No SMB volumes tracked"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: TextStyle.callout
                    font.weight: Font.Medium
                    color: SystemColors.primary
                }
                Text {
                    objectName: "emptyHint"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Mount a share to get started."
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: TextStyle.caption
                    color: SystemColors.secondary
                }
            }
        }

        GlassContainer {
            id: footer
            objectName: "footer"
            Layout.fillWidth: true
            leftPadding: 6
            rightPadding: 6
            topPadding: 10
            bottomPadding: 2
            contentItem: RowLayout {
                GlassButton {
                    objectName: "settingsButton"
                    text: "Settings"
                    symbol: "gear"
                    capsuleShape: true
                    font.pixelSize: TextStyle.callout
                    onClicked: view.context.scene.openSettings()
                }
                Item { Layout.fillWidth: true }
                GlassCard {
                    Layout.preferredWidth: 30
                    Layout.preferredHeight: 30
                    cornerRadius: 15
                    contentItem: RoleButton {
                        id: menuButton
                        objectName: "menuButton"
                        Accessible.role: Accessible.ButtonMenu
                        Accessible.name: "Menu"
                        onClicked: overflowMenu.open()
                        FocusRing { shown: menuButton.visualFocus; shapeRadius: width / 2 }
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "line.3.horizontal"
                            color: SystemColors.primary
                            pointSize: 13
                        }
                        Menu {
                            id: overflowMenu
                            objectName: "overflowMenu"
                            y: menuButton.height
                            // The item the keyboard is on stands out from the menu.
                            palette.window: SystemColors.menuBackground
                            palette.light: SystemColors.selection
                            palette.midlight: SystemColors.selection
                            MenuItem {
                                objectName: "checkForUpdates"
                                text: "Check for Updates…"
                                Accessible.name: text
                                palette.windowText: highlighted ? SystemColors.selectionText : SystemColors.primary
                                onTriggered: view.services.updaterController.checkForUpdates()
                            }
                            MenuItem {
                                objectName: "showIntroduction"
                                text: "Show Introduction"
                                Accessible.name: text
                                palette.windowText: highlighted ? SystemColors.selectionText : SystemColors.primary
                                onTriggered: view.context.scene.openWindow("introduction")
                            }
                            MenuSeparator {}
                            MenuItem {
                                id: quitItem
                                objectName: "quit"
                                text: "Quit"
                                Accessible.name: text
                                // A destructive item.
                                palette.windowText: highlighted ? SystemColors.selectionText : SystemColors.red
                                onTriggered: view.context.scene.terminate()
                            }
                        }
                    }
                }
            }
        }
    }
}
