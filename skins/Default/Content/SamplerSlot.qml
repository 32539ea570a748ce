import QtQuick 2.0
import Velk 1.0

// One sampler: its number, the loaded sample's name, a button that loads a file, play and stop, loop,
// its speed, recording into it (the button tells what a click does next) and its volume. Every
// control is named "Sampler" + number + "." + its role.
ScalableRectangle {
    id: slot
    property int number: 1
    property string path
    readonly property string name: "Sampler" + number
    readonly property string audioFiles: qsTr("Audio files") + " (*.mp3 *.wav *.aif *.aiff *.aac *.mp4 *.m4a)"
    readonly property color accent: Velk.getColorProperty("/Scheme/Sampler/Index").color

    color: Velk.getColorProperty("/Scheme/Border").color
    radius: 4

    Binder { id: sampleName; path: slot.path + "SampleName" }
    Binder { id: recordLed; path: slot.path + "RecordLED" }
    Binder { id: speed; path: slot.path + "Speed" }
    Binder { id: loop; path: slot.path + "Loop" }

    Row {
        id: controls
        anchors { fill: parent; margins: 4 }
        spacing: 3

        ScalableText {
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            text: slot.number
            color: slot.accent
            font: Velk.getPlatformFontProperty("/Scheme/Fonts/SamplerIndex").font
        }
        Button {
            objectName: slot.name + ".Load"
            width: 34
            height: parent.height
            label: qsTr("Load")
            toolTip: qsTr("Load a sample into sampler %1").arg(slot.number)
            path: slot.path + "Load"
            mode: "action"
            onActivated: Velk.setOpenFileName(slot.path + "Load", slot.audioFiles, "")
        }
        ScalableText {
            objectName: slot.name + ".Name"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 10 - 34 - 3 * 24 - 20 - 32 - 44 - 8 * parent.spacing
            elide: ScalableText.ElideRight
            textFormat: ScalableText.PlainText
            // The sample's path: its file's name is what tells samples apart.
            text: {
                var file = sampleName.available ? sampleName.translator.string : ""
                return file !== "" ? file.replace(/^.*[\/\\]/, "") : qsTr("Empty")
            }
            color: Velk.getColorProperty("/Scheme/Highlight").color
            font: Velk.getPlatformFontProperty("/Scheme/Fonts/Label").font
        }
        Button {
            objectName: slot.name + ".Play"
            width: 24
            height: parent.height
            label: "\u25b6"
            toolTip: qsTr("Play sampler %1").arg(slot.number)
            path: slot.path + "Play"
            ledPath: slot.path + "PlayState"
            mode: "press"
            onColor: Velk.getColorProperty("/Scheme/Sampler/ProgressBar").color
        }
        Button {
            objectName: slot.name + ".Stop"
            width: 24
            height: parent.height
            label: "\u25a0"
            toolTip: qsTr("Stop sampler %1").arg(slot.number)
            path: slot.path + "Stop"
            mode: "press"
        }
        Button {
            objectName: slot.name + ".Loop"
            width: 24
            height: parent.height
            label: "\u21bb"
            toolTip: qsTr("Sampler %1 plays its sample round and round").arg(slot.number)
            path: slot.path + "Loop"
            onColor: Velk.getColorProperty("/Scheme/Sampler/ProgressBar").color
        }
        Knob {
            objectName: slot.name + ".Speed"
            width: 20
            height: parent.height
            label: ""
            toolTip: qsTr("Sampler %1's speed, its key kept: %2 (a double click resets it)").arg(slot.number)
                         .arg(speed.available ? speed.translator.string : "")
            path: slot.path + "Speed"
            accent: slot.accent
        }
        // Its label tells the recording's stage: "Rec" waits for a click, "Wait" for the recording's
        // start, "Stop" records. With Loop lit it records a loop, from bar to bar.
        Button {
            objectName: slot.name + ".Record"
            readonly property int stage: recordLed.available ? recordLed.translator.index : 0
            readonly property bool looped: loop.available && loop.translator.state
            width: 32
            height: parent.height
            label: stage === 2 ? qsTr("Stop") : stage === 1 ? qsTr("Wait") : looped ? qsTr("Rec\u21bb") : qsTr("Rec")
            toolTip: stage !== 0 ? qsTr("Stop recording into sampler %1").arg(slot.number)
                                 : looped ? qsTr("Record a loop of the master into sampler %1, from bar to bar").arg(slot.number)
                                          : qsTr("Record the master into sampler %1").arg(slot.number)
            path: slot.path + (looped ? "RecordLooped" : "Record")
            mode: "press"
        }
        Fader {
            objectName: slot.name + ".Volume"
            vertical: false
            width: 44
            height: parent.height
            label: qsTr("Sampler %1 volume").arg(slot.number)
            path: slot.path + "Volume"
        }
    }
}
