import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Corvane.Ui

// About Corvane: name, version and what it does.
Window {
    id: window

    required property ViewContext context

    title: qsTr("About Corvane")
    visible: false
    color: SystemColors.windowBackground
    // One size, the content's (the limits follow the content, not the window's own size).
    readonly property int contentHeight: column.implicitHeight + 40
    width: 340
    height: contentHeight
    minimumWidth: 340
    maximumWidth: 340
    minimumHeight: contentHeight
    maximumHeight: contentHeight

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "externaldrive.connected.to.line.below"
            color: SystemColors.accent
            pointSize: 40
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: window.context.appName
            font.pixelSize: 18
            font.bold: true
            color: SystemColors.primary
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Version %1").arg(window.context.versionString)
            color: SystemColors.secondary
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Keeps your SMB network shares connected.")
            color: SystemColors.primary
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("OK")
            onClicked: window.close()
        }
    }

    // Opens with its first control focused, as Tab would reach it.
    onVisibleChanged: if (visible) Qt.callLater(focusFirstControl)
    function focusFirstControl() {
        const first = visible ? contentItem.nextItemInFocusChain(true) : null
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }
    Item {
        Shortcut {
            sequence: "Esc"
            onActivated: window.close()
        }
    }
}
