import QtQuick 2.0

// One deck: its track, times and tempo, position, transport, loop and nudge buttons, and the pitch
// fader with its range, tap and reset. Every control is named "Deck" + letter + "." + its role.
Rectangle {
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
    Rectangle {
        objectName: "Deck " + deck.letter
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 6
        radius: 2
        color: deck.accent
    }

    Column {
        id: main
        anchors { left: parent.left; top: parent.top; right: pitch.left; margins: 8; topMargin: 12 }
        spacing: 8

        Row {
            spacing: 8
            Text {
                text: deck.letter
                color: deck.accent
                font: Velk.getPlatformFontProperty("/Scheme/Fonts/DeckLabelLarge").font
                anchors.verticalCenter: parent.verticalCenter
            }
            Button {
                objectName: deck.name + ".Open"
                label: qsTr("Open")
                toolTip: qsTr("Load a track on deck %1").arg(deck.letter)
                path: deck.prefix + "TrackName"
                mode: "action"
                onActivated: Velk.setOpenFileName(deck.prefix + "TrackName", deck.audioFiles, "")
            }
        }

        Text {
            objectName: deck.name + ".Title"
            width: main.width
            elide: Text.ElideRight
            color: Velk.getColorProperty("/Scheme/Highlight").color
            font: Velk.getPlatformFontProperty("/Scheme/Fonts/Song").font
            text: {
                var title = song.available ? song.translator.string : ""
                var by = artist.available ? artist.translator.string : ""
                if (title !== "")
                    return by !== "" ? by + " \u2013 " + title : title
                var file = trackName.available ? trackName.translator.string : ""
                return file !== "" ? file.replace(/^.*[\/\\]/, "") : qsTr("No track")
            }
        }

        Row {
            spacing: 16
            Readout { objectName: deck.name + ".Elapsed"; path: deck.prefix + "ElapsedTime"; width: 90 }
            Readout { objectName: deck.name + ".Remaining"; path: deck.prefix + "RemainingTime"; width: 90 }
            Readout {
                objectName: deck.name + ".BPM"
                path: deck.prefix + "CurrentBPM"
                width: 80
                font: Velk.getPlatformFontProperty("/Scheme/Fonts/BPM").font
            }
        }

        PositionBar {
            objectName: deck.name + ".Position"
            width: main.width
            path: deck.prefix + "SongPosition"
            seekPath: deck.prefix + "SetSongPosition"
            accent: deck.accent
        }

        Grid {
            columns: 5
            spacing: 6
            Button { objectName: deck.name + ".Play"; label: qsTr("Play"); path: deck.prefix + "Play"; onColor: deck.accent }
            Button { objectName: deck.name + ".Cue"; label: qsTr("Cue"); path: deck.prefix + "CueAction"; mode: "hold"; ledPath: deck.prefix + "CueLEDState"; onColor: deck.accent }
            Button { objectName: deck.name + ".Sync"; label: qsTr("Sync"); path: deck.prefix + "Sync"; ledPath: deck.prefix + "SyncLEDState"; onColor: deck.accent }
            Button {
                objectName: deck.name + ".Master"
                label: qsTr("Master")
                toolTip: qsTr("Make deck %1 the master deck").arg(deck.letter)
                path: "/Engine/Master/MasterDeckSet"
                mode: "select"
                selectIndex: deck.number - 1
                ledPath: deck.prefix + "DeckIsMaster"
                onColor: deck.accent
            }
            Button { objectName: deck.name + ".KeyLock"; label: qsTr("Key lock"); path: deck.prefix + "KeyTempoLock"; onColor: deck.accent }
            Button { objectName: deck.name + ".LoopIn"; label: qsTr("In"); toolTip: qsTr("Loop in"); path: deck.prefix + "LoopIn"; mode: "press"; onColor: deck.accent }
            Button { objectName: deck.name + ".LoopOut"; label: qsTr("Out"); toolTip: qsTr("Loop out"); path: deck.prefix + "LoopOut"; mode: "press"; onColor: deck.accent }
            Button { objectName: deck.name + ".Loop"; label: qsTr("Loop"); path: deck.prefix + "Loop"; onColor: deck.accent }
            Button { objectName: deck.name + ".NudgeBackward"; label: "\u25c0"; toolTip: qsTr("Nudge back"); path: deck.prefix + "NudgeBackward"; mode: "hold"; onColor: deck.accent }
            Button { objectName: deck.name + ".NudgeForward"; label: "\u25b6"; toolTip: qsTr("Nudge forward"); path: deck.prefix + "NudgeForward"; mode: "hold"; onColor: deck.accent }
        }
    }

    Column {
        id: pitch
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom; margins: 8; topMargin: 12 }
        width: 64
        spacing: 6

        Choice {
            objectName: deck.name + ".SpeedRange"
            width: pitch.width
            label: qsTr("Range")
            toolTip: qsTr("Pitch range")
            path: deck.prefix + "SpeedRange"
        }
        Fader {
            objectName: deck.name + ".Speed"
            anchors.horizontalCenter: parent.horizontalCenter
            height: pitch.height - 3 * 30 - 3 * pitch.spacing
            label: qsTr("Pitch")
            path: deck.prefix + "Speed"
            accent: deck.accent
        }
        Button { objectName: deck.name + ".Tap"; width: pitch.width; label: qsTr("Tap"); path: deck.prefix + "TapTempo"; mode: "press"; onColor: deck.accent }
        Button { objectName: deck.name + ".ResetSpeed"; width: pitch.width; label: qsTr("Reset"); toolTip: qsTr("Reset the tempo"); path: deck.prefix + "ResetTempo"; mode: "press"; onColor: deck.accent }
    }
}
