pragma Singleton
import QtQuick

// Point sizes of the text styles the views name (a point is one logical pixel).
QtObject {
    readonly property real body: 13
    readonly property real headline: 13
    readonly property real callout: 12
    readonly property real caption: 10
    readonly property real caption2: 10
    readonly property real footnote: 10
    readonly property real title3: 15
}
