import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Corvane.Ui

// The password dialog of a share mount: shown while its prompt has a request open.
Window {
    id: window

    required property PasswordPrompt prompt

    title: qsTr("Connect to Server")
    visible: prompt.open
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    width: 380
    height: content.implicitHeight + 32
    color: palette.window

    // A fresh request starts from its own suggestions, and no password stays in a field.
    function reset() {
        userField.text = prompt.user
        domainField.text = prompt.domain
        passwordField.text = ""
        rememberBox.checked = false
        guestBox.checked = false
        passwordField.forceActiveFocus()
    }
    function connect() {
        const password = passwordField.text
        passwordField.text = ""
        prompt.accept(userField.text, domainField.text, password, rememberBox.checked, guestBox.checked)
    }
    function cancel() {
        passwordField.text = ""
        prompt.cancel()
    }

    Connections {
        target: window.prompt
        function onChanged() {
            if (window.prompt.open)
                window.reset()
            else
                passwordField.text = ""
        }
    }
    onClosing: (close) => { if (prompt.open) cancel() }
    // Made while a request is open, it starts from that request.
    Component.onCompleted: if (prompt.open) reset()

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        // Escape is Cancel.
        Shortcut {
            objectName: "escapeShortcut"
            sequence: "Esc"
            onActivated: window.cancel()
        }

        Label {
            objectName: "message"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.bold: true
            textFormat: Text.PlainText // the share and server names are the server's own
            text: qsTr("Enter your name and password for “%1” on “%2”.").arg(window.prompt.share).arg(window.prompt.server)
        }
        Label {
            objectName: "refusedNote"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: window.prompt.previousAttemptFailed
            color: SystemColors.red
            text: qsTr("The name or password was not accepted. Try again.")
        }
        CheckBox {
            id: guestBox
            objectName: "guest"
            visible: window.prompt.anonymousAllowed
            text: qsTr("Connect as guest")
        }
        GridLayout {
            columns: 2
            columnSpacing: 8
            rowSpacing: 6
            enabled: !guestBox.checked
            Layout.fillWidth: true

            Label { text: qsTr("Name:") }
            TextField { id: userField; objectName: "user"; Layout.fillWidth: true; Accessible.name: qsTr("Name:") }
            Label { text: qsTr("Domain:") }
            TextField { id: domainField; objectName: "domain"; Layout.fillWidth: true; Accessible.name: qsTr("Domain:") }
            Label { text: qsTr("Password:") }
            TextField {
                id: passwordField
                objectName: "password"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                Accessible.name: qsTr("Password:")
                onAccepted: window.connect()
            }
        }
        CheckBox {
            id: rememberBox
            objectName: "remember"
            visible: window.prompt.savingSupported
            enabled: !guestBox.checked
            text: qsTr("Remember this password")
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button { objectName: "cancel"; text: qsTr("Cancel"); onClicked: window.cancel() }
            Button { objectName: "connect"; text: qsTr("Connect"); highlighted: true; onClicked: window.connect() }
        }
    }
}
