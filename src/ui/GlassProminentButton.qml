import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// The bordered prominent button look: filled with its tint (the accent colour unless given), white
// label. An image item can follow the text (`trailing`).
Button {
    id: button
    property color tint: GlassStyle.prominentFill
    property bool capsuleShape: false
    property Component trailing: null
    font.pixelSize: TextStyle.body
    leftPadding: 10
    rightPadding: 10
    topPadding: 3
    bottomPadding: 3
    opacity: enabled ? 1 : 0.45
    // Named by its label, also for assistive technology that comes on after the button was made.
    Accessible.name: text
    contentItem: RowLayout {
        spacing: 6
        Text {
            Layout.alignment: Qt.AlignVCenter
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: "white"
        }
        Loader {
            Layout.alignment: Qt.AlignVCenter
            active: button.trailing !== null
            sourceComponent: button.trailing
        }
    }
    background: Rectangle {
        implicitHeight: 22
        radius: button.capsuleShape ? height / 2 : GlassStyle.buttonCornerRadius
        // The tint as a fill the white label reads on.
        readonly property color fill: SystemColors.labelFill(button.tint)
        color: button.down ? Qt.darker(fill, 1.15) : fill
        FocusRing { shown: button.visualFocus; shapeRadius: parent.radius }
    }
}
