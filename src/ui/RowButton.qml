import QtQuick
import QtQuick.Controls
import Corvane.Ui

// A row action drawn as its symbol alone, in its colour, with no bezel; its help text shows as a
// tooltip (also while it has keyboard focus) and is its name for assistive technology.
Button {
    id: button
    property string symbol
    property color tint
    property string helpText
    flat: true
    hoverEnabled: true
    padding: 0
    Accessible.name: helpText
    background: Item {
        FocusRing { shown: button.visualFocus; shapeRadius: 4; distance: 1 }
    }
    contentItem: SymbolIcon { name: button.symbol; color: button.tint; pointSize: 13 }
    HelpTip { text: button.helpText; shown: button.hovered || button.visualFocus }
}
