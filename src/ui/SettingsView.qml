import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Corvane.Ui

// The settings window's content: four tabs (General, Tracked Volumes, Updates, Donation). Each tab
// gets its fixed height, capped at the screen's height; content that needs more scrolls inside it.
Control {
    id: view

    required property ViewContext context
    // The tab shown; the window starts on the first one and remembers nothing.
    property int currentIndex: 0
    property real maximumHeight: Screen.desktopAvailableHeight > 0 ? Screen.desktopAvailableHeight : 800

    readonly property var tabs: [
        { raw: "general", title: "General", symbol: "gear" },
        { raw: "trackedVolumes", title: "Tracked Volumes", symbol: "externaldrive.connected.to.line.below" },
        { raw: "updates", title: "Updates", symbol: "arrow.triangle.2.circlepath" },
        { raw: "donation", title: "Donation", symbol: "cup.and.saucer" },
    ]
    readonly property var fixedHeights: [
        480,
        context.trackedVolumesHeight(context.trackedVolumes.count, context.untrackedVolumes.count),
        220,
        205,
    ]

    // Each showing brings this menu-bar app's window to the front.
    onVisibleChanged: if (visible) context.scene.activate()

    implicitWidth: 400
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 0
    background: Rectangle { color: SystemColors.windowBackground }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            id: tabBar
            objectName: "tabBar"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            spacing: 2
            Accessible.role: Accessible.PageTabList
            Repeater {
                id: tabButtons
                model: view.tabs
                // A tab button: the toolkit reads a control by its type, whatever role it is given.
                delegate: TabButton {
                    id: tab
                    required property var modelData
                    required property int index
                    objectName: "tab:" + modelData.raw
                    readonly property bool current: view.currentIndex === index
                    padding: 4
                    leftPadding: 8
                    rightPadding: 8
                    // The shown tab is the current one, not one checked by a click.
                    checkable: false
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.title
                    Accessible.selected: current
                    onClicked: view.currentIndex = index
                    // The Left and Right arrows go to the neighbouring tab and show it.
                    function goTo(other) {
                        const button = tabButtons.itemAt(other)
                        if (!button)
                            return
                        view.currentIndex = other
                        button.forceActiveFocus(Qt.TabFocusReason)
                    }
                    Keys.onLeftPressed: goTo(index - 1)
                    Keys.onRightPressed: goTo(index + 1)
                    background: Rectangle {
                        radius: 6
                        color: tab.current ? SystemColors.quaternaryFill : "transparent"
                        FocusRing { shown: tab.visualFocus; shapeRadius: parent.radius }
                    }
                    contentItem: ColumnLayout {
                        spacing: 2
                        SymbolIcon {
                            Layout.alignment: Qt.AlignHCenter
                            name: modelData.symbol
                            color: current ? SystemColors.accent : SystemColors.secondary
                            pointSize: 18
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: modelData.title
                            font.pixelSize: TextStyle.caption
                            color: current ? SystemColors.accent : SystemColors.primary
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: SystemColors.separator }

        StackLayout {
            id: stack
            currentIndex: view.currentIndex
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(view.fixedHeights[view.currentIndex],
                                             view.maximumHeight - tabBar.implicitHeight - 13)

            Repeater {
                model: [generalTab, trackedTab, updatesTab, donationTab]
                delegate: Flickable {
                    required property var modelData
                    required property int index
                    objectName: "tabContent:" + view.tabs[index].raw
                    contentWidth: width
                    contentHeight: loader.implicitHeight
                    clip: true
                    // Content taller than the tab scrolls instead of being cut off.
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    // Always shown while the tab scrolls: what is below the edge is there to be found.
                    ScrollBar.vertical: ScrollBar { policy: parent.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                    // A control that takes keyboard focus below or above what is in sight scrolls in,
                    // with its focus ring.
                    readonly property Item focusedItem: Window.activeFocusItem
                    onFocusedItemChanged: {
                        let inside = false
                        for (let item = focusedItem; item && !inside; item = item.parent)
                            inside = item === contentItem
                        if (!inside)
                            return
                        const top = focusedItem.mapToItem(contentItem, 0, 0).y - 8
                        const bottom = top + focusedItem.height + 16
                        if (top < contentY)
                            contentY = Math.max(0, top)
                        else if (bottom > contentY + height)
                            contentY = Math.max(0, Math.min(contentHeight - height, bottom - height))
                    }
                    Loader {
                        id: loader
                        width: parent.width
                        sourceComponent: modelData
                    }
                }
            }
        }
    }

    Component { id: generalTab; GeneralSettingsView { context: view.context } }
    Component { id: trackedTab; TrackVolumesView { context: view.context } }
    Component { id: updatesTab; UpdateSettingsView { context: view.context } }
    Component { id: donationTab; DonationView { context: view.context } }
}
