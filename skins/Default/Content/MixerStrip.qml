import QtQuick 2.0
import Velk 1.0

// One deck's channel: gain and three equaliser bands, each with its kill, the pre-fader listen, the
// crossfader side the deck plays on, the channel fader and the level meter. Every control is named
// "Mixer" + letter + "." + its role.
ScalableRectangle {
    id: strip
    property int number: 1
    readonly property string letter: "ABCD".charAt(number - 1)
    readonly property string name: "Mixer" + letter
    readonly property string prefix: "/Engine/Deck" + number + "/Mixer/"
    readonly property color accent: Velk.getColorProperty("/Scheme/Deck" + letter).color

    color: Velk.getColorProperty("/Scheme/Border").color
    radius: 4
    width: 104
    height: 204

    ScalableText {
        id: caption
        anchors { top: parent.top; topMargin: 3; horizontalCenter: parent.horizontalCenter }
        text: strip.letter
        color: strip.accent
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/DeckLabel").font
    }

    Column {
        id: bands
        anchors { left: parent.left; top: caption.bottom; margins: 4; topMargin: 2 }
        spacing: 2
        Repeater {
            model: [
                { role: "Gain", label: qsTr("Gain"), kill: "GainKill" },
                { role: "EqHigh", label: qsTr("High"), kill: "EqHighKill" },
                { role: "EqMid", label: qsTr("Mid"), kill: "EqMidKill" },
                { role: "EqLow", label: qsTr("Low"), kill: "EqLowKill" }
            ]
            Row {
                spacing: 2
                Knob {
                    width: 32
                    height: 36
                    objectName: strip.name + "." + modelData.role
                    label: modelData.label
                    path: strip.prefix + (modelData.role === "Gain" ? "EqGain" : modelData.role)
                    accent: strip.accent
                }
                Button {
                    objectName: strip.name + "." + modelData.kill
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 18
                    label: qsTr("Kill")
                    toolTip: qsTr("Kill %1").arg(modelData.label)
                    path: strip.prefix + modelData.kill
                    onColor: Velk.getColorProperty("/Scheme/Invalid").color
                }
            }
        }
    }

    // Anchored rather than in a Row, so that both have their places before the first frame.
    Meter {
        id: meter
        objectName: strip.name + ".Meter"
        anchors { right: parent.right; top: bands.top; bottom: bands.bottom; rightMargin: 4 }
        width: 6
        path: strip.prefix + "VolumeMeter"
    }
    Fader {
        objectName: strip.name + ".Volume"
        anchors { right: meter.left; top: bands.top; bottom: bands.bottom; rightMargin: 4 }
        width: 22
        label: qsTr("Volume")
        path: strip.prefix + "Volume"
        accent: strip.accent
    }

    Row {
        anchors { left: parent.left; bottom: parent.bottom; margins: 4 }
        spacing: 2
        Button {
            objectName: strip.name + ".PFL"
            width: 32
            height: 20
            label: qsTr("PFL")
            toolTip: qsTr("Listen to deck %1 in the headphones").arg(strip.letter)
            path: strip.prefix + "PFL"
            onColor: strip.accent
        }
        Repeater {
            model: [
                { side: "Left", label: qsTr("\u25c0X"), tip: qsTr("Deck %1 on the crossfader's left side") },
                { side: "Right", label: qsTr("X\u25b6"), tip: qsTr("Deck %1 on the crossfader's right side") }
            ]
            Button {
                objectName: strip.name + ".Crossfader" + modelData.side
                width: 30
                height: 20
                label: modelData.label
                toolTip: modelData.tip.arg(strip.letter)
                path: "/Engine/Master/Deck" + strip.number + "Crossfader" + modelData.side
                onColor: strip.accent
            }
        }
    }
}
