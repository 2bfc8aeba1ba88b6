import QtQuick
import Corvane.Ui

// Where keyboard focus is: a ring in the accent colour just outside the control's shape, shown only
// while focus came from the keyboard (Tab, arrows, a shortcut), never after a click. Placed in a
// control's background, whose shape it follows; being outside the control it moves nothing. A gap of
// the surface's own colour between the two keeps the ring apart from a fill of the same colour.
Rectangle {
    id: ring
    // The control's visualFocus.
    property bool shown: false
    // The corner radius of the shape it surrounds.
    property real shapeRadius: 0
    // How far the ring lies outside the shape; a negative distance draws it inside (for a control that
    // fills its container edge to edge).
    property real distance: 2
    property color tint: SystemColors.accent

    visible: shown
    anchors.fill: parent
    anchors.margins: -(distance + border.width)
    radius: Math.max(0, shapeRadius + distance + border.width)
    color: "transparent"
    border.width: 2
    border.color: tint
}
