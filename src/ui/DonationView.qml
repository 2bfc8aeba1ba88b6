import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// The Donation tab: thanks, and two buttons that open the donation pages in the browser. Changes
// nothing in the app.
Pane {
    id: view
    required property ViewContext context
    readonly property var settings: context.settings
    padding: 20
    background: null

    contentItem: ColumnLayout {
        FormSection {
            header: "Donation"
            Layout.fillWidth: true
            Text {
                objectName: "donationText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: view.context.appName + " offers all functionality for free.\nIf you’d like to support its development, you can buy me a coffee or make a small donation.\n\nNo pressure, just gratitude!"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: TextStyle.body
                color: SystemColors.primary
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                GlassProminentButton {
                    objectName: "coffeeButton"
                    text: "Buy Me a Coffee"
                    capsuleShape: true
                    tint: SystemColors.green
                    trailing: Component { DonationArt { kind: "coffee" } }
                    // The address is read at the moment of the click.
                    onClicked: LinkOpener.open(view.settings.byMeACoffeeURL)
                }
                GlassProminentButton {
                    objectName: "paypalButton"
                    text: "Donate via PayPal"
                    capsuleShape: true
                    tint: SystemColors.green
                    trailing: Component { DonationArt { kind: "payment" } }
                    onClicked: LinkOpener.open(view.settings.paypalURL)
                }
            }
        }
    }
}
