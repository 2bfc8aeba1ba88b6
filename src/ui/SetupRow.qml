import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// A setting the tour can switch on: off, it shows its description and a button; on, a checkmark on a
// tile of the page's colour and the done text. There is no way to switch it off from here.
RowLayout {
    id: row
    property color accent: SystemColors.accent
    property string title
    property string description
    // Whether a screen reader reads the texts (not on a page that only sizes the tour).
    property bool readable: true
    property bool isOn: false
    property string doneText
    property string buttonTitle
    property bool animated: true
    // The button's action.
    signal activated()
    spacing: 14

    // Switching on or off moves tile, symbol, text and button together, as one spring of about half
    // a second that settles without overshoot.
    readonly property color tileColor: isOn ? accent : Qt.rgba(SystemColors.secondary.r, SystemColors.secondary.g,
                                                               SystemColors.secondary.b, 0.18)
    property color shownTileColor: tileColor
    Behavior on shownTileColor { enabled: row.animated; ColorAnimation { duration: 500; easing.type: Easing.OutCubic } }
    onIsOnChanged: if (animated) change.restart()
    ParallelAnimation {
        id: change
        NumberAnimation { target: tileSymbol; property: "scale"; from: 0.6; to: 1; duration: 500; easing.type: Easing.OutCubic }
        NumberAnimation { target: tileSymbol; property: "opacity"; from: 0; to: 1; duration: 500; easing.type: Easing.OutCubic }
        NumberAnimation { target: description; property: "opacity"; from: 0; to: 1; duration: 500; easing.type: Easing.OutCubic }
    }

    GlassCard {
        id: tile
        objectName: "tile"
        // The description says whether the setting is on.
        Accessible.ignored: true
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: 30
        Layout.preferredHeight: 30
        cornerRadius: 15
        tint: row.shownTileColor
        contentItem: Item {
            SymbolIcon {
                id: tileSymbol
                objectName: "tileSymbol"
                anchors.centerIn: parent
                name: row.isOn ? "checkmark" : "circle.dotted"
                color: row.isOn ? "white" : SystemColors.secondary
                pointSize: 15
            }
        }
    }
    ColumnLayout {
        Layout.alignment: Qt.AlignVCenter
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        spacing: 2
        Text {
            objectName: "rowTitle"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !row.readable
            Layout.fillWidth: true
            text: row.title
            font.pixelSize: TextStyle.headline
            font.weight: Font.DemiBold
            color: SystemColors.primary
            wrapMode: Text.Wrap
        }
        Text {
            id: description
            objectName: "rowDescription"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !row.readable
            Layout.fillWidth: true
            text: row.isOn ? row.doneText : row.description
            font.pixelSize: TextStyle.callout
            color: SystemColors.secondary
            wrapMode: Text.Wrap
        }
    }
    Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
    GlassButton {
        objectName: "turnOnButton"
        Layout.alignment: Qt.AlignVCenter
        visible: opacity > 0
        opacity: row.isOn ? 0 : 1
        enabled: !row.isOn
        Accessible.description: row.title
        Behavior on opacity { enabled: row.animated; NumberAnimation { duration: 500; easing.type: Easing.OutCubic } }
        text: row.buttonTitle
        onClicked: row.activated()
    }
}
