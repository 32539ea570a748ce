import QtQuick 2.0
import Velk 1.0

// The master: crossfader with its curve and style, master and headphone volumes, the headphones'
// cue mix, the master and cue meters, and recording of the master output.
ScalableRectangle {
    id: master
    readonly property string prefix: "/Engine/Master/"

    color: Velk.getColorProperty("/Scheme/Border").color
    radius: 4

    Row {
        id: knobs
        anchors { top: parent.top; left: parent.left; margins: 4 }
        spacing: 6
        Knob { objectName: "MasterVolume"; width: 46; height: 40; label: qsTr("Master"); toolTip: qsTr("Master volume"); path: master.prefix + "MasterVolume" }
        Knob { objectName: "CueVolume"; width: 46; height: 40; label: qsTr("Cue"); toolTip: qsTr("Headphone volume"); path: master.prefix + "CueVolume" }
        Knob { objectName: "CueMix"; width: 46; height: 40; label: qsTr("Cue mix"); toolTip: qsTr("Cue and master in the headphones"); path: master.prefix + "CueMix" }
        Knob { objectName: "CrossfaderCurve"; width: 46; height: 40; label: qsTr("Curve"); toolTip: qsTr("Crossfader curve"); path: master.prefix + "CrossfaderCurve" }
        Meter { objectName: "MasterMeter"; height: 40; path: master.prefix + "MasterMeter" }
        Meter { objectName: "CueMeter"; height: 40; path: master.prefix + "CueMeter" }
    }

    // Recording: the file, the switch and the time recorded below them.
    Column {
        id: recording
        anchors { left: knobs.right; leftMargin: 8; top: knobs.top }
        spacing: 2
        Row {
            spacing: 4
            Button {
                objectName: "RecordFile"
                width: 56
                height: 19
                label: qsTr("Rec file")
                toolTip: qsTr("Choose the file the master is recorded into")
                path: master.prefix + "RecordFile"
                mode: "action"
                onActivated: Velk.setSaveFileName(master.prefix + "RecordFile", qsTr("Wave files") + " (*.wav)", "")
            }
            Button {
                objectName: "Record"
                width: 36
                height: 19
                label: qsTr("Rec")
                toolTip: qsTr("Record the master")
                path: master.prefix + "Record"
                onColor: Velk.getColorProperty("/Scheme/Recorder/Recording").color
            }
        }
        Readout {
            objectName: "RecordTime"
            width: 96
            height: 19
            horizontalAlignment: ScalableText.AlignHCenter
            color: Velk.getColorProperty("/Scheme/Recorder/Display").color
            path: master.prefix + "RecordTime"
        }
    }

    Choice {
        objectName: "CrossfaderStyle"
        anchors { right: parent.right; rightMargin: 4; verticalCenter: knobs.verticalCenter }
        width: 70
        label: qsTr("Style")
        toolTip: qsTr("Crossfader style")
        path: master.prefix + "CrossfaderStyleSelect"
    }

    Row {
        anchors { top: knobs.bottom; horizontalCenter: parent.horizontalCenter; topMargin: 8 }
        spacing: 8
        ScalableText {
            anchors.verticalCenter: parent.verticalCenter
            text: "A"
            color: Velk.getColorProperty("/Scheme/Crossfader/TwoDecks/DeckA").color
            font: Velk.getPlatformFontProperty("/Scheme/Fonts/DeckLabel").font
        }
        Fader {
            objectName: "Crossfader"
            vertical: false
            width: 300
            height: 30
            label: qsTr("Crossfader (double click to centre)")
            path: master.prefix + "Crossfader"
        }
        ScalableText {
            anchors.verticalCenter: parent.verticalCenter
            text: "B"
            color: Velk.getColorProperty("/Scheme/Crossfader/TwoDecks/DeckB").color
            font: Velk.getPlatformFontProperty("/Scheme/Fonts/DeckLabel").font
        }
    }
}
