import QtQuick
import QtQuick.Window
import Corvane.Ui

// The introduction window ("introduction"): no title bar, moved by dragging its background, as large
// as its content. It opens only when asked for.
Window {
    id: window

    required property var settings
    required property var services
    required property var scenes

    title: qsTr("Welcome to Corvane")
    flags: Qt.Window | Qt.FramelessWindowHint
    visible: false
    color: SystemColors.windowBackground
    width: Math.max(content.implicitWidth, 320)
    height: Math.max(content.implicitHeight, 200)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    DragHandler {
        target: null
        onActiveChanged: if (active) window.startSystemMove()
    }

    Loader {
        id: content
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Corvane/Ui/IntroductionView.qml", {
            settings: window.settings, services: window.services, scenes: window.scenes
        })
    }
}
