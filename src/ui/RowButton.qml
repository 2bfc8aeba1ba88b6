import QtQuick
import QtQuick.Controls
import Corvane.Ui

// A row action drawn as its symbol alone, in its colour, with no bezel; its help text shows as a
// tooltip.
Button {
    id: button
    property string symbol
    property color tint
    property string helpText
    flat: true
    hoverEnabled: true
    padding: 0
    background: null
    contentItem: SymbolIcon { name: button.symbol; color: button.tint; pointSize: 13 }
    ToolTip.visible: hovered && helpText.length > 0
    ToolTip.text: helpText
}
