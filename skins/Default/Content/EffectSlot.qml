import QtQuick 2.0

// One effect slot of a deck's rack: the chosen effect's name (a click or a wheel notch up chooses the
// next, a wheel notch down the one before), its switch and its dry/wet knob.
Row {
    id: slot
    property string path
    property color accent: Velk.getColorProperty("/Scheme/Highlight").color
    spacing: 3

    Choice {
        objectName: slot.objectName + ".Effect"
        width: slot.width - 2 * slot.spacing - 34 - 30
        height: slot.height
        label: qsTr("Effect")
        toolTip: qsTr("Choose the effect: click or turn the wheel")
        path: slot.path + "Effect"
    }
    Button {
        objectName: slot.objectName + ".Enable"
        width: 34
        height: slot.height
        label: qsTr("On")
        toolTip: qsTr("Switch the effect on or off")
        path: slot.path + "Enable"
        onColor: slot.accent
    }
    Knob {
        objectName: slot.objectName + ".Mix"
        width: 30
        height: slot.height
        label: ""
        toolTip: qsTr("Effect mix: dry to wet")
        path: slot.path + "Mix"
        accent: slot.accent
    }
}
