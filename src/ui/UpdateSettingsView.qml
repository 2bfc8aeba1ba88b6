import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// The Updates tab: the update framework's settings and a check on demand.
Pane {
    id: view
    required property ViewContext context
    readonly property var updater: context.services.updaterController
    readonly property var checkIntervals: [
        { label: "Hourly", seconds: 3600 },
        { label: "Daily", seconds: 86400 },
        { label: "Weekly", seconds: 604800 },
        { label: "Monthly", seconds: 2592000 },
    ]
    padding: 20
    background: null

    contentItem: ColumnLayout {
        spacing: 16
        FormSection {
            header: "Software Update"
            Layout.fillWidth: true
            FormSwitch {
                objectName: "automaticChecks"
                title: "Automatically check for updates"
                checked: view.updater.automaticallyChecksForUpdates
                onToggled: (on) => view.updater.automaticallyChecksForUpdates = on
            }
            FormSwitch {
                objectName: "automaticDownloads"
                title: "Automatically download updates"
                enabled: view.updater.automaticallyChecksForUpdates
                checked: view.updater.automaticallyDownloadsUpdates
                onToggled: (on) => view.updater.automaticallyDownloadsUpdates = on
            }
            RowLayout {
                Layout.fillWidth: true
                enabled: view.updater.automaticallyChecksForUpdates
                opacity: enabled ? 1 : 0.45
                Text {
                    Layout.fillWidth: true
                    text: "Check interval"
                    font.pixelSize: TextStyle.body
                    color: SystemColors.primary
                }
                ComboBox {
                    id: picker
                    objectName: "checkInterval"
                    Accessible.name: "Check interval"
                    model: view.checkIntervals
                    textRole: "label"
                    valueRole: "seconds"
                    font.pixelSize: TextStyle.body
                    implicitContentWidthPolicy: ComboBox.WidestText
                    // The style's picker in its size, bordered as the app's buttons are, so that it shows
                    // as a control on the light form as well as on the dark one; its text in the app's.
                    palette.buttonText: SystemColors.primary
                    // Its list in the menu colours; the entry the keyboard is on stands out from it.
                    palette.window: SystemColors.menuBackground
                    palette.text: SystemColors.primary
                    palette.highlightedText: SystemColors.selectionText
                    popup.palette.light: SystemColors.selection
                    popup.palette.midlight: SystemColors.selection
                    background: Rectangle {
                        implicitWidth: 140
                        implicitHeight: 40
                        radius: GlassStyle.buttonCornerRadius
                        color: picker.down ? Qt.darker(GlassStyle.buttonFill, 1.1) : GlassStyle.buttonFill
                        border.color: GlassStyle.buttonBorder
                        border.width: 0.5
                        FocusRing { shown: picker.visualFocus; shapeRadius: parent.radius }
                    }
                    // Drawn as text: the style's image indicator keeps a texture that outlives its window.
                    indicator: Text {
                        x: picker.width - width - 8
                        y: (picker.height - height) / 2
                        text: "▾"
                        font.pixelSize: TextStyle.body
                        color: SystemColors.secondary
                    }
                    // An interval outside the table shows no entry; only the user's choice writes.
                    // Looked up in the table itself: the picker's own lookup finds nothing until its
                    // model is in place, which is after this binding first runs, and nothing it reads
                    // changes afterwards.
                    currentIndex: view.checkIntervals.findIndex(entry => entry.seconds === view.updater.updateCheckInterval)
                    onActivated: view.updater.updateCheckInterval = currentValue
                }
            }
            GlassButton {
                objectName: "checkForUpdates"
                text: "Check for Updates…"
                capsuleShape: true
                onClicked: view.updater.checkForUpdates()
            }
        }
    }
}
