import QtQuick 2.0
import Velk 1.0
import "Setup"

// The main skin: a title bar that moves the frameless window, a
// close button that asks the engine to quit, a line telling what the control under the mouse does,
// the waveforms, the four decks, their mixer channels and the master section, the samplers, the
// decks' VST places and the music browser, in the scheme's colours.
ScalableRectangle {
    id: root
    color: scheme("Background")
    width: 1272
    height: 792

    property var quit: Velk.getProperty("/Engine/Quit")
    property bool setupOpen: false
    property bool learning: false

    // A colour of the current scheme; the handle follows the scheme as it changes.
    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }

    Component.onCompleted: Velk.closeAndRemoveSplashScreen()

    ScalableRectangle {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 32
        color: root.scheme("Border")

        ScalableText {
            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
            text: "Velk"
            color: root.scheme("Highlight")
            font { family: "DejaVu Sans Condensed"; pixelSize: 16; bold: true }
        }

        ToolTipLine {
            anchors { left: parent.left; leftMargin: 80; right: setupButton.left; rightMargin: 8
                      top: parent.top; bottom: parent.bottom; margins: 5 }
        }

        DeclarativeMouseAndWheelArea {
            id: dragArea
            property string toolTip: qsTr("Drag to move the window")
            property point pressedAt
            anchors.fill: parent
            onPressed: pressedAt = Qt.point(mouse.x, mouse.y)
            onPositionChanged: Widget.moveWidget(pressedAt.x - mouse.x, pressedAt.y - mouse.y)
        }

        SetupButton {
            id: setupButton
            objectName: "Setup"
            anchors { right: closeButton.left; rightMargin: 6; verticalCenter: parent.verticalCenter }
            width: 70
            height: 24
            lit: root.setupOpen
            label: qsTr("Setup")
            toolTip: qsTr("Sound card, controllers, timecode, library and interface (Ctrl+P)")
            onActivated: root.setupOpen = !root.setupOpen
        }

        ScalableRectangle {
            id: closeButton
            toolTip: qsTr("Quit Velk")
            anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
            width: 40
            color: closeArea.containsMouse ? root.scheme("Invalid") : root.scheme("Control")

            ScalableText {
                anchors.centerIn: parent
                text: "\u00d7"
                color: root.scheme("Highlight")
                font { family: "DejaVu Sans Condensed"; pixelSize: 20 }
            }

            DeclarativeMouseAndWheelArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    if (root.quit && root.quit.translator)
                        root.quit.translator.state = true
                }
            }
        }
    }

    // The playing surface, laid out at its design size and scaled to fit the window: the waveforms
    // across the top, decks A and C on the left and B and D on the right with the mixer between them,
    // the samplers, the VST places, and the room the music browser takes at the bottom.
    Item {
        id: stage
        readonly property real designWidth: 1272
        readonly property real designHeight: 760
        readonly property real waveformHeight: 44
        readonly property real deckWidth: 410
        readonly property real deckHeight: 154
        readonly property real decksTop: 4 + 4 * (waveformHeight + 2) + 2
        readonly property real vstTop: decksTop + 2 * deckHeight + 8 + 30 + 4
        readonly property real searchTop: vstTop + 22 + 4
        readonly property real browserTop: searchTop + 22 + 4
        width: designWidth
        height: designHeight
        transformOrigin: Item.TopLeft
        scale: Math.min(root.width / designWidth, (root.height - titleBar.height) / designHeight)
        x: (root.width - width * scale) / 2
        y: titleBar.height

        WaveformMarkers { id: waveformMarkers }

        Column {
            id: waveforms
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 4 }
            spacing: 2
            Repeater {
                model: 4
                WaveformStrip {
                    number: index + 1
                    markers: waveformMarkers
                    width: waveforms.width
                    height: stage.waveformHeight
                }
            }
        }

        Repeater {
            model: 4
            DeckPanel {
                id: deckPanel
                number: index + 1
                x: index % 2 === 0 ? 4 : stage.designWidth - 4 - stage.deckWidth
                y: stage.decksTop + Math.floor(index / 2) * (stage.deckHeight + 4)
                width: stage.deckWidth
                height: stage.deckHeight

                DeckDrop {
                    anchors.fill: parent
                    z: -1
                    number: deckPanel.number
                }

                // The deck last pressed anywhere is the one Enter in the song list loads on; the
                // press goes on to the control under it.
                MouseArea {
                    anchors.fill: parent
                    z: 1000
                    onPressed: {
                        browser.focusedDeck = deckPanel.number - 1
                        mouse.accepted = false
                    }
                }
            }
        }

        Row {
            id: mixer
            anchors { top: parent.top; topMargin: stage.decksTop; horizontalCenter: parent.horizontalCenter }
            spacing: 4
            Repeater {
                model: 4
                MixerStrip { number: index + 1 }
            }
        }

        MasterSection {
            anchors { top: mixer.bottom; topMargin: 4; left: mixer.left; right: mixer.right }
            height: 2 * stage.deckHeight + 4 - mixer.height - 4
        }

        SearchField {
            x: 4
            y: stage.searchTop
            width: 300
            height: 22
        }

        SamplerRow {
            id: samplers
            x: 4
            y: stage.decksTop + 2 * stage.deckHeight + 8
            width: stage.designWidth - 8
            height: 30
        }

        VstRow {
            x: 4
            y: stage.vstTop
            width: stage.designWidth - 8
            height: 22
        }
    }

    // The music browser's widgets lie above the view below the samplers, as wide as the stage and
    // down to the window's bottom: a window taller than the stage's shape gives its rows the room
    // (they keep their font's height). Dragged rows show the drag picture.
    Browser {
        id: browser
        objectName: "Browser"
        x: stage.x + 4 * stage.scale
        y: stage.y + stage.browserTop * stage.scale
        width: (stage.designWidth - 8) * stage.scale
        height: root.height - y - 4 * stage.scale
        dragItem: dragPicture
        visible: !root.setupOpen
    }

    SetupView {
        objectName: "SetupView"
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
        visible: root.setupOpen
        onToggled: root.setupOpen = !root.setupOpen
        onClosed: root.setupOpen = false
        onLearnRequested: {
            root.setupOpen = false
            root.learning = true
        }
    }

    LearnOverlay {
        objectName: "LearnOverlay"
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
        visible: root.learning
        surface: stage
        onFinished: root.learning = false
    }

    // What a drag out of the browser shows: the dragged text on a plate. It lies left of the
    // window, out of sight, and is drawn only into the drag's picture.
    Rectangle {
        id: dragPicture
        property string text
        x: -width - 8
        width: Math.max(120, dragText.implicitWidth + 16)
        height: 24
        radius: 3
        color: root.scheme("Control")
        border.color: root.scheme("Highlight")

        Text {
            id: dragText
            anchors.centerIn: parent
            text: dragPicture.text
            color: root.scheme("Highlight")
            font { family: "DejaVu Sans Condensed"; pixelSize: 12 }
        }
    }
}
