import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.Ui

// The General tab: the keep-alive interval, automatic remounting, start-up, the version and the way
// back to the introduction. Every control reads the store and writes it only on the user's change.
Pane {
    id: view
    required property ViewContext context
    readonly property var settings: context.settings
    padding: 20
    background: null

    contentItem: ColumnLayout {
        spacing: 16

        FormSection {
            header: "Keep-Alive"
            Layout.fillWidth: true
            FormRow {
                title: "Ping interval"
                Slider {
                    id: slider
                    objectName: "pingIntervalSlider"
                    Layout.preferredWidth: 180
                    from: 15
                    to: 300
                    stepSize: 15
                    snapMode: Slider.SnapAlways
                    padding: 0
                    Accessible.name: "Ping interval"
                    Accessible.description: view.context.pingIntervalLabel(view.settings.pingInterval)
                    value: view.settings.pingInterval
                    // Only a move of the user's writes the store: showing a stored value outside the
                    // range (which the slider clamps) must not rewrite it.
                    onMoved: view.settings.pingInterval = value
                    // Home and End go to the ends, Page Up and Page Down a minute at a time (the arrows,
                    // handled by the slider, a step).
                    function moveTo(seconds) {
                        view.settings.pingInterval = Math.max(from, Math.min(to, seconds))
                    }
                    Keys.onPressed: (event) => {
                        const targets = new Map([[Qt.Key_Home, from], [Qt.Key_End, to],
                                                 [Qt.Key_PageUp, value + 4 * stepSize],
                                                 [Qt.Key_PageDown, value - 4 * stepSize]])
                        event.accepted = targets.has(event.key)
                        if (event.accepted)
                            moveTo(targets.get(event.key))
                    }
                    // The style's slider in its size, in the app's colours: a track that shows on the
                    // light form and on the dark one, the part up to the knob in the accent colour.
                    background: Rectangle {
                        x: slider.leftPadding
                        y: slider.topPadding + (slider.availableHeight - height) / 2
                        implicitWidth: 200
                        implicitHeight: 6
                        width: slider.availableWidth
                        height: implicitHeight
                        radius: 3
                        color: SystemColors.dark ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(0, 0, 0, 0.22)
                        Rectangle {
                            width: slider.visualPosition * parent.width
                            height: parent.height
                            radius: 3
                            color: SystemColors.accent
                        }
                    }
                    handle: Rectangle {
                        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                        y: slider.topPadding + (slider.availableHeight - height) / 2
                        implicitWidth: 28
                        implicitHeight: 28
                        radius: width / 2
                        color: slider.pressed ? "#e6e6e6" : "white"
                        border.width: 1
                        border.color: SystemColors.dark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(0, 0, 0, 0.25)
                        FocusRing { shown: slider.visualFocus; shapeRadius: parent.radius }
                    }
                }
                Text {
                    objectName: "pingIntervalCaption"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: view.context.pingIntervalLabel(view.settings.pingInterval)
                    font.pixelSize: TextStyle.caption
                    color: SystemColors.secondary
                }
            }
        }

        FormSection {
            header: "Auto-Remount"
            Layout.fillWidth: true
            FormSwitch {
                objectName: "autoRemount"
                title: "Automatically remount disconnected volumes"
                helpText: "When a tracked SMB volume disconnects, Corvane will attempt to remount it after 5 seconds."
                checked: view.settings.autoRemountEnabled
                onToggled: (on) => view.settings.autoRemountEnabled = on
            }
            FormSwitch {
                objectName: "openFinderWindow"
                title: "Open " + view.context.words.fileManager + " window when mounting"
                helpText: "When disabled, volumes are mounted silently in the background without opening a " + view.context.words.fileManager + " window."
                checked: view.settings.openFinderWindowOnMount
                onToggled: (on) => view.settings.openFinderWindowOnMount = on
            }
        }

        FormSection {
            header: "Startup"
            Layout.fillWidth: true
            FormSwitch {
                objectName: "launchAtLogin"
                title: "Launch at login"
                checked: view.settings.launchAtLoginEnabled
                onToggled: (on) => view.settings.launchAtLoginEnabled = on
            }
            FormSwitch {
                objectName: "mountAtLogin"
                title: "Mount tracked volumes at login"
                helpText: "When Corvane starts at login, it will attempt to mount all tracked volumes that are not already mounted."
                checked: view.settings.mountAtLoginEnabled
                onToggled: (on) => view.settings.mountAtLoginEnabled = on
            }
        }

        FormSection {
            Layout.fillWidth: true
            FormRow {
                title: "Version"
                Text {
                    objectName: "version"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: view.context.versionString
                    textFormat: Text.PlainText
                    font.pixelSize: TextStyle.body
                    color: SystemColors.secondary
                }
            }
            FormRow {
                title: "New to Corvane?"
                GlassButton {
                    objectName: "showIntroduction"
                    text: "Show Introduction"
                    capsuleShape: true
                    onClicked: view.context.scene.openWindow("introduction")
                }
            }
        }
    }
}
