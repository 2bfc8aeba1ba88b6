import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Corvane.Ui

// The six-page first-run tour. While its window is shown new-volume alerts are held back; when the
// window goes away, whatever closed it, the tour is recorded as seen, the alerts are released and the
// next opening starts on the first page.
Control {
    id: view

    required property ViewContext context
    property bool animated: true
    property int page: 0
    property bool movingForward: true

    readonly property var settings: context.settings
    readonly property var services: context.services
    readonly property var current: context.introductionPage(page)
    readonly property color pageColor: SystemColors[current.color]

    function colorOf(raw) { return SystemColors[context.introductionPage(raw).color] }
    // The pages this desktop's tour shows, as raw values; `page` is one of them.
    readonly property var pages: context.introductionPages
    function neighbour(step) { return pages[pages.indexOf(page) + step] }

    function go(target) {
        movingForward = page < target
        if (target === page || pages.indexOf(target) < 0)
            return
        const from = page
        page = target
        if (animated) {
            leaving.page = from
            pageSlide.restart()
        }
    }
    function finish() {
        context.scene.dismissWindow("introduction")
    }
    function appear() {
        services.holdsVolumePrompts = true
        context.scene.activate()
    }
    function disappear() {
        settings.hasSeenIntroduction = true
        services.holdsVolumePrompts = false
        pageSlide.stop()
        leaving.page = -1
        page = 0
    }

    // The bookkeeping follows the window's visibility, so every way of closing it counts.
    readonly property bool windowShown: Window.window !== null && Window.window.visible
    onWindowShownChanged: windowShown ? appear() : disappear()
    Component.onCompleted: if (windowShown) appear()

    Shortcut { sequence: "Escape"; onActivated: view.finish() }
    // Return acts on the control with keyboard focus, as Space does; only with none does it mean the
    // primary button.
    Shortcut { sequences: ["Return", "Enter"]; onActivated: view.pressFocused() }
    function pressFocused() {
        const focused = Window.activeFocusItem
        let inside = false
        for (let item = focused; item && !inside; item = item.parent)
            inside = item === view
        if (inside && focused !== view && focused.enabled && typeof focused.clicked === "function")
            focused.clicked()
        else
            primaryButton.clicked()
    }
    // What has focus when the window opens: the primary button, never the control of a last visit.
    readonly property Item firstControl: primaryButton

    leftPadding: 32
    rightPadding: 32
    topPadding: 44
    bottomPadding: 24
    implicitWidth: 560
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    background: Rectangle {
        color: SystemColors.windowBackground
        Rectangle {
            id: backgroundGradient
            objectName: "backgroundGradient"
            anchors.top: parent.top
            width: parent.width
            height: parent.height / 2
            property color tone: view.pageColor
            Behavior on tone { enabled: view.animated; ColorAnimation { duration: 350; easing.type: Easing.InOutQuad } }
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(backgroundGradient.tone.r, backgroundGradient.tone.g, backgroundGradient.tone.b, 0.28) }
                GradientStop { position: 0.5; color: Qt.rgba(backgroundGradient.tone.r, backgroundGradient.tone.g, backgroundGradient.tone.b, 0.06) }
                GradientStop { position: 1.0; color: "transparent" }
            }
        }
    }

    component PageView: ColumnLayout {
        id: pageView
        property int page: 0
        readonly property var look: view.context.introductionPage(page)
        readonly property color tone: SystemColors[look.color || "accent"]
        spacing: 22

        RowLayout {
            spacing: 18
            Layout.fillWidth: true
            GlassCard {
                objectName: "pageTile"
                // A picture of the title: nothing to read.
                Accessible.ignored: true
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                cornerRadius: 18
                tint: pageView.tone
                contentItem: Item {
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: pageView.look.symbol || ""
                        color: "white"
                        pointSize: 30
                    }
                }
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Text {
                    objectName: "pageTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    // A page that only sizes the page area is not read.
                    Accessible.ignored: pageView.Accessible.ignored
                    Layout.fillWidth: true
                    text: pageView.look.title || ""
                    font.pixelSize: 28
                    font.bold: true
                    color: SystemColors.primary
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "pageSubtitle"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: pageView.Accessible.ignored
                    Layout.fillWidth: true
                    text: pageView.look.subtitle || ""
                    font.pixelSize: TextStyle.title3
                    color: SystemColors.secondary
                    wrapMode: Text.Wrap
                }
            }
        }
        GlassCard {
            objectName: "rowsCard"
            Layout.fillWidth: true
            cornerRadius: 22
            padding: 20
            contentItem: ColumnLayout {
                spacing: 16
                Repeater {
                    model: pageView.page >= 0 && pageView.page < 5 ? IntroductionRows.features(view.context.words)[pageView.page] : []
                    delegate: FeatureRow {
                        required property var modelData
                        Layout.fillWidth: true
                        readable: !pageView.Accessible.ignored
                        accent: pageView.tone
                        systemImage: modelData.symbol
                        title: modelData.title
                        description: modelData.description
                    }
                }
                SetupRow {
                    objectName: "launchAtLoginRow"
                    visible: pageView.page === 5
                    readable: !pageView.Accessible.ignored
                    Layout.fillWidth: true
                    accent: pageView.tone
                    animated: view.animated
                    title: "Launch at Login"
                    description: "Start Corvane when you log in, so your shares are looked after from the start."
                    doneText: "Corvane starts when you log in"
                    isOn: view.settings.launchAtLoginEnabled
                    buttonTitle: "Turn On"
                    onActivated: view.settings.launchAtLoginEnabled = true
                }
                SetupRow {
                    objectName: "mountAtLoginRow"
                    visible: pageView.page === 5
                    readable: !pageView.Accessible.ignored
                    Layout.fillWidth: true
                    accent: pageView.tone
                    animated: view.animated
                    title: "Mount Tracked Volumes at Login"
                    description: "Connect your tracked shares as soon as Corvane starts."
                    doneText: "Tracked volumes are mounted at login"
                    isOn: view.settings.mountAtLoginEnabled
                    buttonTitle: "Turn On"
                    onActivated: view.settings.mountAtLoginEnabled = true
                }
                Text {
                    objectName: "setupNote"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: pageView.Accessible.ignored
                    visible: pageView.page === 5
                    Layout.leftMargin: 44
                    text: "Both can be changed later in Settings ▸ General."
                    font.pixelSize: TextStyle.footnote
                    color: SystemColors.secondary
                }
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        // The page area is as tall as the tallest page, so the window keeps one size on every page.
        Item {
            id: pageArea
            objectName: "pageArea"
            Layout.fillWidth: true
            clip: true
            implicitHeight: {
                let tallest = 0
                for (let i = 0; i < sizers.count; ++i) {
                    const item = sizers.itemAt(i)
                    if (item)
                        tallest = Math.max(tallest, item.implicitHeight)
                }
                return tallest
            }
            Repeater {
                id: sizers
                model: 6
                delegate: PageView {
                    required property int index
                    page: index
                    width: pageArea.width
                    // Measured, never shown: hidden, so that nothing of them reaches the keyboard or a
                    // screen reader.
                    visible: false
                    enabled: false
                    Accessible.ignored: true
                }
            }
            PageView {
                id: leaving
                page: -1
                visible: page >= 0
                width: pageArea.width
            }
            PageView {
                id: shown
                objectName: "currentPage"
                page: view.page
                width: pageArea.width
            }
            // Slides and fades: forward, the new page comes in from the trailing edge and the old one
            // leaves towards the leading edge; backward the other way round.
            ParallelAnimation {
                id: pageSlide
                NumberAnimation { target: shown; property: "x"; from: view.movingForward ? pageArea.width : -pageArea.width; to: 0; duration: 350; easing.type: Easing.OutCubic }
                NumberAnimation { target: shown; property: "opacity"; from: 0; to: 1; duration: 350; easing.type: Easing.OutCubic }
                NumberAnimation { target: leaving; property: "x"; from: 0; to: view.movingForward ? -pageArea.width : pageArea.width; duration: 350; easing.type: Easing.OutCubic }
                NumberAnimation { target: leaving; property: "opacity"; from: 1; to: 0; duration: 350; easing.type: Easing.OutCubic }
                onFinished: { leaving.page = -1; leaving.x = 0; leaving.opacity = 1 }
                onStopped: { shown.x = 0; shown.opacity = 1 }
            }
        }

        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.topMargin: 28

            Button {
                id: skipButton
                objectName: "skipButton"
                text: "Skip"
                flat: true
                font.pixelSize: TextStyle.body
                opacity: view.page === 5 ? 0 : 1
                enabled: view.page !== 5
                Accessible.name: text
                background: Item {
                    FocusRing { shown: skipButton.visualFocus; shapeRadius: 4 }
                }
                contentItem: Text { text: skipButton.text; font: skipButton.font; color: SystemColors.secondary }
                onClicked: view.finish()
            }
            Item { Layout.fillWidth: true }
            Row {
                objectName: "pageDots"
                spacing: 6
                Repeater {
                    model: view.pages
                    delegate: AbstractButton {
                        id: dot
                        required property int modelData
                        objectName: "dot" + modelData
                        readonly property bool current: modelData === view.page
                        readonly property string helpText: view.context.introductionPage(modelData).title
                        topPadding: 4
                        bottomPadding: 4
                        hoverEnabled: true
                        Accessible.name: helpText
                        Accessible.selected: current
                        HelpTip { text: dot.helpText; shown: dot.hovered || dot.visualFocus }
                        onClicked: view.go(modelData)
                        background: Item {
                            FocusRing { shown: dot.visualFocus; shapeRadius: 4; distance: 1 }
                        }
                        contentItem: Rectangle {
                            implicitWidth: parent.current ? 22 : 7
                            implicitHeight: 7
                            radius: 3.5
                            color: parent.current ? view.pageColor
                                                  : Qt.rgba(SystemColors.secondary.r, SystemColors.secondary.g, SystemColors.secondary.b, 0.3)
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                spacing: 10
                GlassButton {
                    objectName: "backButton"
                    text: "Back"
                    enabled: view.page > 0
                    topPadding: 5
                    bottomPadding: 5
                    leftPadding: 14
                    rightPadding: 14
                    onClicked: view.go(view.neighbour(-1))
                }
                GlassProminentButton {
                    id: primaryButton
                    objectName: "nextButton"
                    text: view.page === 5 ? "Get Started" : "Next"
                    tint: view.pageColor
                    topPadding: 5
                    bottomPadding: 5
                    leftPadding: 14
                    rightPadding: 14
                    onClicked: view.page === 5 ? view.finish() : view.go(view.neighbour(1))
                }
            }
        }
    }
}
