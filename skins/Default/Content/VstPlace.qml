import QtQuick 2.0
import Velk 1.0

// One deck's VST place: the plug-in chosen from those the scan found, its switch, its dry/wet knob
// and the button that shows or hides the plug-in's own window. Every control is named "Vst" +
// letter + "." + its role.
ScalableRectangle {
    id: place
    property int number: 1
    readonly property string letter: "ABCD".charAt(number - 1)
    readonly property string name: "Vst" + letter
    readonly property string prefix: "/Engine/Deck" + number + "/Mixer/FXRack/VstEffect/"
    readonly property color accent: Velk.getColorProperty("/Scheme/Deck" + letter).color

    color: Velk.getColorProperty("/Scheme/Border").color
    radius: 4

    Binder { id: mix; path: place.prefix + "Mix" }

    Row {
        anchors { fill: parent; margins: 2; leftMargin: 4 }
        spacing: 3

        ScalableText {
            id: letterText
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            text: place.letter
            color: place.accent
            font: Velk.getPlatformFontProperty("/Scheme/Fonts/Label").font
        }
        DropChoice {
            objectName: place.name + ".Plugin"
            width: parent.width - letterText.width - 26 - 22 - 52 - 4 * parent.spacing
            height: parent.height
            label: qsTr("VST plug-in")
            hint: qsTr("click for the plug-ins the scan found")
            path: place.prefix + "Effect"
        }
        Button {
            objectName: place.name + ".Enable"
            width: 26
            height: parent.height
            label: qsTr("On")
            toolTip: qsTr("Switch deck %1's plug-in on or off").arg(place.letter)
            path: place.prefix + "Enable"
            onColor: place.accent
        }
        Knob {
            objectName: place.name + ".Mix"
            width: 22
            height: parent.height
            label: ""
            toolTip: qsTr("Plug-in mix, dry to wet: %1").arg(mix.available ? mix.translator.string : "")
            path: place.prefix + "Mix"
            accent: place.accent
        }
        Button {
            objectName: place.name + ".Window"
            width: 52
            height: parent.height
            label: qsTr("Window")
            toolTip: qsTr("Show or hide deck %1's plug-in window").arg(place.letter)
            path: place.prefix + "Visible"
            onColor: place.accent
        }
    }
}
