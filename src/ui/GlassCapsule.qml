import QtQuick
import QtQuick.Controls
import Corvane.Ui

// A capsule of the plain surface fill behind its content.
Control {
    id: capsule
    padding: 0
    background: Rectangle {
        radius: height / 2
        color: GlassStyle.surfaceFill
    }
}
