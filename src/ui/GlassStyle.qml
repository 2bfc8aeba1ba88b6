pragma Singleton
import QtQuick
import Corvane.Ui

// The one place that decides which look the glass styles take. This platform has no glass material,
// so cards and capsules take the plain quaternary fill and buttons the bordered looks.
QtObject {
    readonly property bool hasGlassMaterial: false
    readonly property color surfaceFill: SystemColors.quaternaryFill
}
