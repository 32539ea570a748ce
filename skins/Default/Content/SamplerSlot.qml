import QtQuick 2.0
import Velk 1.0

// One sampler: its number, the loaded sample's name, a button that loads a file, play and stop, and
// its volume. Every control is named "Sampler" + number + "." + its role.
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

    Row {
        anchors { fill: parent; margins: 4 }
        spacing: 4

        ScalableText {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            text: slot.number
            color: slot.accent
            font: Velk.getPlatformFontProperty("/Scheme/Fonts/SamplerIndex").font
        }
        Button {
            objectName: slot.name + ".Load"
            width: 40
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
            width: parent.width - 14 - 40 - 2 * 28 - 60 - 5 * parent.spacing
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
            width: 28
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
            width: 28
            height: parent.height
            label: "\u25a0"
            toolTip: qsTr("Stop sampler %1").arg(slot.number)
            path: slot.path + "Stop"
            mode: "press"
        }
        Fader {
            objectName: slot.name + ".Volume"
            vertical: false
            width: 60
            height: parent.height
            label: qsTr("Sampler %1 volume").arg(slot.number)
            path: slot.path + "Volume"
        }
    }
}
