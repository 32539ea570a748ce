import QtQuick 2.0

// The master: crossfader with its curve and style, master and headphone volumes, the headphones'
// cue mix, the master and cue meters, and recording of the master output.
Rectangle {
    id: master
    readonly property string prefix: "/Engine/Master/"

    color: Velk.getColorProperty("/Scheme/Border").color
    radius: 4

    Row {
        id: knobs
        anchors { top: parent.top; left: parent.left; margins: 4 }
        spacing: 4
        Knob { objectName: "MasterVolume"; width: 36; height: 38; label: qsTr("Master"); toolTip: qsTr("Master volume"); path: master.prefix + "MasterVolume" }
        Knob { objectName: "CueVolume"; width: 36; height: 38; label: qsTr("Cue"); toolTip: qsTr("Headphone volume"); path: master.prefix + "CueVolume" }
        Knob { objectName: "CueMix"; width: 36; height: 38; label: qsTr("Cue mix"); toolTip: qsTr("Cue and master in the headphones"); path: master.prefix + "CueMix" }
        Knob { objectName: "CrossfaderCurve"; width: 36; height: 38; label: qsTr("Curve"); toolTip: qsTr("Crossfader curve"); path: master.prefix + "CrossfaderCurve" }
        Meter { objectName: "MasterMeter"; height: 38; path: master.prefix + "MasterMeter" }
        Meter { objectName: "CueMeter"; height: 38; path: master.prefix + "CueMeter" }
    }

    Row {
        id: recording
        anchors { left: knobs.right; leftMargin: 8; verticalCenter: knobs.verticalCenter }
        spacing: 4
        Choice {
            objectName: "CrossfaderStyle"
            width: 70
            label: qsTr("Style")
            toolTip: qsTr("Crossfader style")
            path: master.prefix + "CrossfaderStyleSelect"
        }
        Button {
            objectName: "RecordFile"
            width: 56
            label: qsTr("Rec file")
            toolTip: qsTr("Choose the file the master is recorded into")
            path: master.prefix + "RecordFile"
            mode: "action"
            onActivated: Velk.setSaveFileName(master.prefix + "RecordFile", qsTr("Wave files") + " (*.wav)", "")
        }
        Button {
            objectName: "Record"
            width: 36
            label: qsTr("Rec")
            toolTip: qsTr("Record the master")
            path: master.prefix + "Record"
            onColor: Velk.getColorProperty("/Scheme/Invalid").color
        }
        Readout {
            objectName: "RecordTime"
            width: 50
            anchors.verticalCenter: parent.verticalCenter
            path: master.prefix + "RecordTime"
        }
    }

    Row {
        anchors { top: knobs.bottom; horizontalCenter: parent.horizontalCenter; topMargin: 8 }
        spacing: 8
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "A"
            color: Velk.getColorProperty("/Scheme/DeckA").color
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
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "B"
            color: Velk.getColorProperty("/Scheme/DeckB").color
            font: Velk.getPlatformFontProperty("/Scheme/Fonts/DeckLabel").font
        }
    }
}
