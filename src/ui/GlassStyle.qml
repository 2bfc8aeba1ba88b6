pragma Singleton
import QtQuick
import Corvane.Ui

// The one place that decides which look the glass styles take; every glass component reads its look
// from here. This platform has no glass material, so cards and capsules take the plain quaternary fill
// and buttons the bordered looks.
QtObject {
    readonly property color surfaceFill: SystemColors.quaternaryFill
    readonly property color buttonFill: SystemColors.controlBackground
    readonly property color buttonBorder: SystemColors.separator
    readonly property real buttonCornerRadius: 5
    readonly property color prominentFill: SystemColors.accent
}
