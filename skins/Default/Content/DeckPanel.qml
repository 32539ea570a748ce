import QtQuick 2.0
import Velk 1.0

// One deck: its track and times, position, transport, the loop section and nudge buttons, its effect
// slots, and the tempo with the pitch fader, its range, tap and reset, and the button that loads the
// browser's current song. The title takes a dragged file or deck. Every control is named "Deck" + letter + "."
// + its role.
ScalableRectangle {
    id: deck
    property int number: 1
    readonly property string letter: "ABCD".charAt(number - 1)
    readonly property string name: "Deck" + letter
    readonly property string prefix: "/Engine/Deck" + number + "/Deck/"
    readonly property color accent: Velk.getColorProperty("/Scheme/Deck" + letter).color
    readonly property string audioFiles: qsTr("Audio files") + " (*.mp3 *.wav *.aif *.aiff *.aac *.mp4 *.m4a)"

    color: Velk.getColorProperty("/Scheme/Border").color
    radius: 4

    Binder { id: trackName; path: deck.prefix + "TrackName" }
    Binder { id: artist; path: deck.prefix + "ArtistName" }
    Binder { id: song; path: deck.prefix + "SongName" }

    // The deck's colour along its top edge.
    ScalableRectangle {
        objectName: "Deck " + deck.letter
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 6
        radius: 2
        color: deck.accent
    }

    Item {
        id: main
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: pitch.left; margins: 6; topMargin: 10 }

        // Anchored rather than in a Row: the title takes the width the other parts leave, and
        // anchors place it at once, before the first frame.
        Item {
            id: heading
            width: main.width
            height: 22
            ScalableText {
                id: letterText
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                text: deck.letter
                color: deck.accent
                font: Velk.getPlatformFontProperty("/Scheme/Fonts/DeckLabelLarge").font
            }
            Button {
                id: openButton
                objectName: deck.name + ".Open"
                anchors { left: letterText.right; leftMargin: 6 }
                width: 44
                height: 22
                label: qsTr("Open")
                toolTip: qsTr("Load a track on deck %1").arg(deck.letter)
                path: deck.prefix + "TrackName"
                mode: "action"
                onActivated: Velk.setOpenFileName(deck.prefix + "TrackName", deck.audioFiles, "")
            }
            DeckTitle {
                objectName: deck.name + ".Title"
                anchors { left: openButton.right; right: parent.right; leftMargin: 6 }
                number: deck.number
                height: 22
                text: {
                    var title = song.available ? song.translator.string : ""
                    var by = artist.available ? artist.translator.string : ""
                    if (title !== "")
                        return by !== "" ? by + " \u2013 " + title : title
                    var file = trackName.available ? trackName.translator.string : ""
                    return file !== "" ? file.replace(/^.*[\/\\]/, "") : qsTr("No track")
                }
            }
        }

        // The times stand at the ends of the position bar, so that the title gets the row above.
        Item {
            id: progress
            anchors { top: heading.bottom; topMargin: 4 }
            width: main.width
            height: 14
            TimeReadout {
                id: elapsed
                objectName: deck.name + ".Elapsed"
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                width: 52
                path: deck.prefix + "ElapsedTime"
            }
            PositionBar {
                id: position
                objectName: deck.name + ".Position"
                anchors { left: elapsed.right; right: remaining.left; leftMargin: 4; rightMargin: 4; verticalCenter: parent.verticalCenter }
                height: 10
                path: deck.prefix + "SongPosition"
                seekPath: deck.prefix + "SetSongPosition"
                accent: deck.accent
            }
            TimeReadout {
                id: remaining
                objectName: deck.name + ".Remaining"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: 52
                sign: "-"
                horizontalAlignment: ScalableText.AlignRight
                path: deck.prefix + "RemainingTime"
            }
        }

        Column {
            id: transport
            anchors { top: progress.bottom; topMargin: 4 }
            spacing: 4
            Row {
                spacing: 4
                Button { objectName: deck.name + ".Play"; width: 58; height: 22; label: qsTr("Play"); path: deck.prefix + "Play"; onColor: deck.accent }
                Button { objectName: deck.name + ".Cue"; width: 58; height: 22; label: qsTr("Cue"); path: deck.prefix + "CueAction"; mode: "hold"; ledPath: deck.prefix + "CueLEDState"; onColor: deck.accent }
                Button { objectName: deck.name + ".Sync"; width: 58; height: 22; label: qsTr("Sync"); path: deck.prefix + "Sync"; ledPath: deck.prefix + "SyncLEDState"; onColor: deck.accent }
                Button {
                    objectName: deck.name + ".Master"
                    width: 58
                    height: 22
                    label: qsTr("Master")
                    toolTip: qsTr("Make deck %1 the master deck").arg(deck.letter)
                    path: "/Engine/Master/MasterDeckSet"
                    mode: "select"
                    selectIndex: deck.number - 1
                    ledPath: deck.prefix + "DeckIsMaster"
                    onColor: deck.accent
                }
                Button { objectName: deck.name + ".KeyLock"; width: 58; height: 22; label: qsTr("Key lock"); path: deck.prefix + "KeyTempoLock"; onColor: deck.accent }
            }
            Row {
                spacing: 4
                LoopControls { number: deck.number; accent: deck.accent }
                Button { objectName: deck.name + ".NudgeBackward"; width: 24; height: 22; label: "\u25c0"; toolTip: qsTr("Nudge back"); path: deck.prefix + "NudgeBackward"; mode: "hold"; onColor: deck.accent }
                Button { objectName: deck.name + ".NudgeForward"; width: 24; height: 22; label: "\u25b6"; toolTip: qsTr("Nudge forward"); path: deck.prefix + "NudgeForward"; mode: "hold"; onColor: deck.accent }
            }
        }

        // As many slots as the deck's effect rack has, two to a row.
        Grid {
            anchors { top: transport.bottom; topMargin: 4 }
            columns: 2
            spacing: 4
            Repeater {
                model: VelkChildListPropertyModel { stateProperty: Velk.getProperty("/Engine/Deck" + deck.number + "/Mixer/FXRack/children") }
                // The rack also lists states that are not slots ("Load", "Save", "BypassFX"): only
                // the slots are built, as a slot on such a name would look for states that are not.
                Loader {
                    active: model.display.indexOf("FX") === 0
                    visible: active
                    width: (main.width - 4) / 2
                    height: 22
                    sourceComponent: EffectSlot {
                        objectName: deck.name + "." + model.display
                        path: "/Engine/Deck" + deck.number + "/Mixer/FXRack/" + model.display + "/"
                        accent: deck.accent
                    }
                }
            }
        }
    }

    Column {
        id: pitch
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom; margins: 6; topMargin: 10 }
        width: 60
        spacing: 3

        TempoEdit {
            objectName: deck.name + ".BPM"
            width: pitch.width
            height: 18
            prefix: deck.prefix
        }
        Choice {
            objectName: deck.name + ".SpeedRange"
            width: pitch.width
            height: 18
            label: qsTr("Range")
            toolTip: qsTr("Pitch range")
            path: deck.prefix + "SpeedRange"
        }
        Fader {
            objectName: deck.name + ".Speed"
            anchors.horizontalCenter: parent.horizontalCenter
            // The rest of the column: its four other rows and the gaps between the five.
            height: pitch.height - 4 * 18 - 4 * pitch.spacing
            travel: 200
            label: qsTr("Pitch")
            path: deck.prefix + "Speed"
            accent: deck.accent
        }
        Row {
            spacing: 2
            Button { objectName: deck.name + ".Tap"; width: 29; height: 18; label: qsTr("Tap"); path: deck.prefix + "TapTempo"; mode: "press"; onColor: deck.accent }
            Button { objectName: deck.name + ".ResetSpeed"; width: 29; height: 18; label: qsTr("0"); toolTip: qsTr("Reset the tempo"); path: deck.prefix + "ResetTempo"; mode: "press"; onColor: deck.accent }
        }
        // In the deck's lower right corner: the browser's current song onto this deck.
        Button {
            objectName: deck.name + ".Load"
            width: pitch.width
            height: 18
            label: qsTr("LOAD")
            toolTip: qsTr("Load the browser's current song on deck %1").arg(deck.letter)
            path: deck.prefix + "LoadTrackToDeck"
            mode: "press"
            onColor: deck.accent
        }
    }
}
