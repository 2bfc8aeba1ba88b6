import QtQuick
import QtQuick.Window
import Corvane.Ui

// The introduction window ("introduction"): no title bar, moved by dragging its background, as large
// as its content. It opens only when asked for.
Window {
    id: window

    required property ViewContext context

    title: qsTr("Welcome to Corvane")
    flags: Qt.Window | Qt.FramelessWindowHint
    visible: false
    color: SystemColors.windowBackground
    // One size, the content's. The limits follow the content, never the window's own size: a window
    // manager that held the first, smaller size would otherwise keep it for good.
    readonly property int contentWidth: Math.max(content.implicitWidth, 320)
    readonly property int contentHeight: Math.max(content.implicitHeight, 200)
    width: contentWidth
    height: contentHeight
    minimumWidth: contentWidth
    maximumWidth: contentWidth
    minimumHeight: contentHeight
    maximumHeight: contentHeight

    DragHandler {
        target: null
        onActiveChanged: if (active) window.startSystemMove()
    }

    Loader {
        id: content
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Corvane/Ui/IntroductionView.qml", { context: window.context })
    }

    // Every opening starts from the view's first control, not from where the last visit left focus.
    // Once the opening has reached the view.
    onVisibleChanged: if (visible) Qt.callLater(focusFirstControl)
    function focusFirstControl() {
        if (visible && content.item)
            content.item.firstControl.forceActiveFocus(Qt.TabFocusReason)
    }
}
