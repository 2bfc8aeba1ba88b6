import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// The visible announcement as a tinted card at the top of the popover: the severity's symbol, the
// message, "Learn more" when the notice has a link, and a close button unless it is critical. Draws
// nothing and takes no space while no announcement is visible.
Item {
    id: banner

    // The announcement service (its `visible` notice and `dismiss()`).
    required property var service
    // Animations can be switched off (renders and tests).
    property bool animated: true

    readonly property var notice: service ? service.visible : undefined
    // What the card shows: the visible notice, or the one on its way out.
    property var displayed: undefined
    readonly property string severity: displayed ? displayed.severity : ""

    function symbolFor(severity) {
        return severity === "critical" ? "exclamationmark.octagon.fill"
             : severity === "warning" ? "exclamationmark.triangle.fill"
             : "info.circle.fill"
    }
    function withoutTags(message) {
        return message.replace(/<\/?[A-Za-z][A-Za-z0-9]*(\s[^<>]*)?\/?>/g, "")
    }
    function tintFor(severity) {
        return severity === "critical" ? SystemColors.red
             : severity === "warning" ? SystemColors.orange
             : SystemColors.accent
    }

    // Changes are keyed on the notice's identifier: another notice comes in anew, the same one does not.
    function follow() {
        const present = notice !== undefined && notice !== null
        if (present) {
            const another = !displayed || displayed.id !== notice.id || transition.leaving
            if (transition.running) {
                transition.stop()
                transition.leaving = false
                card.y = 0
                card.opacity = 1
            }
            displayed = notice
            if (another && animated)
                move(-card.implicitHeight, 0, 0, 1, false)
        } else if (displayed) {
            if (animated)
                move(card.y, -card.implicitHeight, card.opacity, 0, true)
            else
                displayed = undefined
        }
    }
    function move(fromY, toY, fromOpacity, toOpacity, leaving) {
        slide.from = fromY
        slide.to = toY
        fade.from = fromOpacity
        fade.to = toOpacity
        transition.leaving = leaving
        transition.restart()
    }
    onNoticeChanged: follow()
    Component.onCompleted: follow()

    // Takes the width its parent gives it: a long message wraps, it never widens the popover.
    implicitWidth: 0
    implicitHeight: displayed ? Math.max(0, card.implicitHeight + 6 + card.y) : 0
    visible: displayed !== undefined
    clip: true

    GlassCard {
        id: card
        objectName: "bannerCard"
        width: banner.width
        cornerRadius: 14
        tint: banner.displayed ? banner.tintFor(banner.severity) : undefined
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10

        contentItem: RowLayout {
            spacing: 8

            SymbolIcon {
                objectName: "bannerSymbol"
                Layout.alignment: Qt.AlignTop
                name: banner.symbolFor(banner.severity)
                color: "white"
                pointSize: 13
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: 2

                Text {
                    objectName: "bannerMessage"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: banner.displayed ? banner.withoutTags(banner.displayed.message) : ""
                    // Text from the feed is never interpreted as markup: what looks like a tag is left
                    // out, the rest shows as plain text.
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                // A link, and a button for the keyboard: Tab reaches it, Space or Return opens it.
                RoleButton {
                    id: link
                    objectName: "bannerLink"
                    visible: banner.displayed !== undefined && banner.displayed.link !== undefined
                    readonly property string text: "Learn more"
                    implicitWidth: linkText.implicitWidth
                    implicitHeight: linkText.implicitHeight
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    Text {
                        id: linkText
                        text: link.text
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 11
                        font.underline: link.hovered || link.visualFocus
                    }
                    // White, as the card's own text: the card's tint can be the accent colour.
                    FocusRing { shown: link.visualFocus; shapeRadius: 3; distance: 1; tint: "white" }
                    onClicked: LinkOpener.open(banner.displayed.link)
                }
            }
            Button {
                id: closeButton
                objectName: "bannerClose"
                Layout.alignment: Qt.AlignTop
                visible: banner.severity !== "critical"
                flat: true
                padding: 0
                Accessible.name: "Close"
                background: Item {
                    FocusRing { shown: closeButton.visualFocus; shapeRadius: width / 2; distance: 1; tint: "white" }
                }
                contentItem: SymbolIcon { name: "xmark"; color: "white"; pointSize: 10 }
                onClicked: banner.service.dismiss()
            }
        }
    }

    ParallelAnimation {
        id: transition
        objectName: "bannerTransition"
        property bool leaving: false
        NumberAnimation { id: slide; target: card; property: "y"; duration: 200; easing.type: Easing.InOutQuad }
        NumberAnimation { id: fade; target: card; property: "opacity"; duration: 200; easing.type: Easing.InOutQuad }
        onFinished: {
            if (leaving) {
                banner.displayed = undefined
                card.y = 0
                card.opacity = 1
            }
        }
    }
}
