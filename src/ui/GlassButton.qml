import QtQuick
import QtQuick.Controls
import Corvane.Ui

// The bordered button look.
Button {
    id: button
    property bool capsuleShape: false
    font.pixelSize: TextStyle.body
    leftPadding: 10
    rightPadding: 10
    topPadding: 3
    bottomPadding: 3
    palette.buttonText: SystemColors.primary
    icon.color: SystemColors.primary
    background: Rectangle {
        implicitHeight: 22
        radius: button.capsuleShape ? height / 2 : GlassStyle.buttonCornerRadius
        color: button.down ? Qt.darker(GlassStyle.buttonFill, 1.1) : GlassStyle.buttonFill
        border.color: GlassStyle.buttonBorder
        border.width: 0.5
    }
}
