import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// The bordered button look. A tint colours the label; a symbol goes before the text, at its size. The
// help text shows as a tooltip and names a button that has no text of its own.
Button {
    id: button
    property bool capsuleShape: false
    property bool circleShape: false
    // A colour, or undefined for the plain label colour.
    property var tint: undefined
    property string symbol: ""
    property string helpText: ""
    readonly property color labelColor: tint !== undefined && tint !== null ? tint : SystemColors.primary
    font.pixelSize: TextStyle.body
    leftPadding: circleShape ? 4 : 10
    rightPadding: circleShape ? 4 : 10
    topPadding: circleShape ? 4 : 3
    bottomPadding: circleShape ? 4 : 3
    opacity: enabled ? 1 : 0.45
    // Named by its label, or by its help text when it has none.
    Accessible.name: text.length > 0 ? text : helpText
    Accessible.description: text.length > 0 ? helpText : ""
    HelpTip { text: button.helpText; shown: button.hovered || button.visualFocus }
    contentItem: RowLayout {
        spacing: 4
        SymbolIcon {
            visible: button.symbol.length > 0
            Layout.alignment: Qt.AlignVCenter
            name: button.symbol
            color: button.labelColor
            pointSize: button.font.pixelSize
        }
        Text {
            visible: button.text.length > 0
            Layout.alignment: Qt.AlignVCenter
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: button.labelColor
        }
    }
    background: Rectangle {
        implicitHeight: 22
        implicitWidth: button.circleShape ? implicitHeight : 0
        radius: button.capsuleShape || button.circleShape ? height / 2 : GlassStyle.buttonCornerRadius
        color: button.down ? Qt.darker(GlassStyle.buttonFill, 1.1) : GlassStyle.buttonFill
        border.color: GlassStyle.buttonBorder
        border.width: 0.5
        FocusRing { shown: button.visualFocus; shapeRadius: parent.radius }
    }
}
