import QtQuick
import QtQuick.Controls
import Corvane.Ui

// A card behind its content: the tinted card (the tint's gradient under the content, a white border
// of 0.3 opacity and 0.5 points over it) when a tint is given, else the plain surface fill.
Control {
    id: card

    property real cornerRadius: 0
    // A colour, or undefined for an untinted card.
    property var tint: undefined
    readonly property bool tinted: tint !== undefined && tint !== null
    // A tinted card carries white text and symbols: its tint as a fill they read on.
    readonly property color fill: tinted ? SystemColors.labelFill(tint) : "transparent"

    padding: 0
    background: Item {
        Rectangle {
            objectName: "glassCardFill"
            anchors.fill: parent
            visible: !card.tinted
            radius: card.cornerRadius
            color: GlassStyle.surfaceFill
        }
        Rectangle {
            objectName: "glassCardTint"
            anchors.fill: parent
            visible: card.tinted
            radius: card.cornerRadius
            // The one-colour gradient: a little lighter at the top, the colour itself at the bottom.
            gradient: Gradient {
                GradientStop { position: 0.0; color: card.tinted ? Qt.lighter(card.fill, 1.12) : "transparent" }
                GradientStop { position: 1.0; color: card.tinted ? card.fill : "transparent" }
            }
        }
    }

    // Drawn over the content; a Rectangle's border lies inside its bounds.
    Rectangle {
        objectName: "glassCardBorder"
        parent: card
        z: 10
        anchors.fill: parent
        visible: card.tinted
        radius: card.cornerRadius
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.3)
        border.width: 0.5
    }
}
