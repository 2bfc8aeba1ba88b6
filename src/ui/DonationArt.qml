import QtQuick

// The donation buttons' own artwork, drawn here from plain shapes: a cup on a saucer ("coffee") and a
// generic payment card ("payment"). White on the button's fill, 24 × 24 points.
Item {
    id: art
    property string kind: "coffee"
    implicitWidth: 24
    implicitHeight: 24

    // The cup: body, handle, saucer.
    Item {
        anchors.fill: parent
        visible: art.kind === "coffee"
        Rectangle { x: 7; y: 6.5; width: 1.6; height: 3; radius: 0.8; color: "white"; opacity: 0.8 }
        Rectangle { x: 11; y: 5.5; width: 1.6; height: 4; radius: 0.8; color: "white"; opacity: 0.8 }
        Rectangle { x: 4; y: 10; width: 12; height: 8; radius: 3; color: "white" }
        Rectangle {
            x: 14; y: 11; width: 6; height: 5.5; radius: 2.75
            color: "transparent"; border.color: "white"; border.width: 1.6
        }
        Rectangle { x: 2.5; y: 19; width: 17; height: 1.8; radius: 0.9; color: "white" }
    }
    // The card: outline, stripe, a small block.
    Item {
        anchors.fill: parent
        visible: art.kind === "payment"
        Rectangle {
            x: 2.5; y: 5.5; width: 19; height: 13; radius: 2.5
            color: "transparent"; border.color: "white"; border.width: 1.6
        }
        Rectangle { x: 2.5; y: 8.5; width: 19; height: 2.4; color: "white" }
        Rectangle { x: 5.5; y: 13.5; width: 5; height: 2.2; radius: 0.6; color: "white" }
    }
}
