import QtQuick
import QtQuick.Controls
import Corvane.Ui

// The bordered prominent button look: filled with the accent colour.
Button {
    id: button
    font.pixelSize: TextStyle.body
    leftPadding: 10
    rightPadding: 10
    topPadding: 3
    bottomPadding: 3
    palette.buttonText: "white"
    icon.color: "white"
    background: Rectangle {
        implicitHeight: 22
        radius: GlassStyle.buttonCornerRadius
        color: button.down ? Qt.darker(GlassStyle.prominentFill, 1.15) : GlassStyle.prominentFill
    }
}
