import QtQuick 2.0
import Velk 1.0

// A deck's five quick cues beside its waveform, in two rows of three with the clear button last. A
// click on an empty cue stores the play position there, on a stored one jumps to it (the engine also
// starts playback unless Control is held); Shift with a click, or the clear button, erases the
// deck's quick cues after the engine's question. A stored cue shows in the waveforms' quick-cue
// colour. Each cue is named "Deck" + letter + ".QuickCue" + its number.
Grid {
    id: cues
    property int number: 1
    readonly property string letter: "ABCD".charAt(number - 1)
    readonly property string prefix: "/Engine/Deck" + number + "/Deck/"
    property real cellWidth: 22
    property real cellHeight: 24

    columns: 3
    spacing: 2

    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }

    Binder { id: reset; path: cues.prefix + "ResetQuickCues" }

    Repeater {
        model: 5
        ScalableRectangle {
            id: cue
            readonly property int cueNumber: index + 1
            readonly property bool stored: exists.available && exists.translator.state

            objectName: "Deck" + cues.letter + ".QuickCue" + cueNumber
            toolTip: stored ? qsTr("Jump to quick cue %1 (Shift-click clears the quick cues)").arg(cueNumber)
                            : qsTr("Set quick cue %1 at the play position").arg(cueNumber)
            enabled: jump.usable && store.usable
            opacity: enabled ? 1.0 : 0.35
            width: cues.cellWidth
            height: cues.cellHeight
            radius: 3
            color: stored ? cues.scheme("Waveform/QuickCueMarker")
                          : area.containsMouse ? cues.scheme("Button/HoverState") : cues.scheme("Button/UpState")
            border.color: cues.scheme("Button/Border")

            Binder { id: exists; path: cues.prefix + "QuickCue" + cue.cueNumber + "Exists" }
            Binder { id: jump; path: cues.prefix + "JumpToQuickCue" + cue.cueNumber }
            Binder { id: store; path: cues.prefix + "SetQuickCue" + cue.cueNumber }

            ScalableText {
                anchors.centerIn: parent
                text: cue.cueNumber
                color: cue.stored ? cues.scheme("Waveform/QuickCueMarkerText") : cues.scheme("Highlight")
                font: Velk.getPlatformFontProperty("/Scheme/Fonts/Button").font
            }

            DeclarativeMouseAndWheelArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    if (mouse.modifiers & Qt.ShiftModifier)
                        reset.translator.state = true
                    else if (cue.stored)
                        jump.translator.state = true
                    else
                        store.translator.state = true
                }
            }
        }
    }

    Button {
        objectName: "Deck" + cues.letter + ".ResetQuickCues"
        width: cues.cellWidth
        height: cues.cellHeight
        label: "\u00d7"
        toolTip: qsTr("Clear the quick cues of deck %1").arg(cues.letter)
        path: cues.prefix + "ResetQuickCues"
        mode: "press"
    }
}
