import QtQuick 2.0

// One effect slot of a deck's rack: the chosen effect (a click lists every effect the rack offers),
// its switch, its dry/wet knob, and the effect's own knob and button under the names the effect
// gives them: the button shows its label; the knob's tool tip, which follows a drag, its name and
// its value as the effect prints it (the row has no room for a caption).
Row {
    id: slot
    property string path
    property color accent: Velk.getColorProperty("/Scheme/Highlight").color
    spacing: 2

    // Out of the row's way: a positioner spaces every visible item.
    Item {
        visible: false
        Binder { id: knobLabel; path: slot.path + "ParamKnobLabel" }
        Binder { id: knobTip; path: slot.path + "ParamKnobToolTip" }
        Binder { id: knobValue; path: slot.path + "ParamKnobValue" }
        Binder { id: buttonLabel; path: slot.path + "ParamButtonLabel" }
        Binder { id: buttonTip; path: slot.path + "ParamButtonToolTip" }
        Binder { id: mix; path: slot.path + "Mix" }
    }

    function text(binder) {
        return binder.available ? binder.translator.string : ""
    }

    DropChoice {
        objectName: slot.objectName + ".Effect"
        width: slot.width - 4 * slot.spacing - 24 - 2 * 22 - 30
        height: slot.height
        label: qsTr("Effect")
        path: slot.path + "Effect"
    }
    Button {
        objectName: slot.objectName + ".Enable"
        width: 24
        height: slot.height
        label: qsTr("On")
        toolTip: qsTr("Switch the effect on or off")
        path: slot.path + "Enable"
        onColor: slot.accent
    }
    Knob {
        objectName: slot.objectName + ".Mix"
        width: 22
        height: slot.height
        label: ""
        toolTip: qsTr("Effect mix, dry to wet: %1").arg(slot.text(mix))
        path: slot.path + "Mix"
        accent: slot.accent
    }
    Knob {
        objectName: slot.objectName + ".ParamKnob"
        readonly property string name: slot.text(knobTip) !== "" ? slot.text(knobTip) : slot.text(knobLabel)
        width: 22
        height: slot.height
        label: ""
        toolTip: name === "" ? qsTr("The effect's knob") : slot.text(knobLabel) !== "" && slot.text(knobLabel) !== name
                                                          ? "%1 (%2): %3".arg(name).arg(slot.text(knobLabel)).arg(slot.text(knobValue))
                                                          : "%1: %2".arg(name).arg(slot.text(knobValue))
        path: slot.path + "ParamKnob"
        accent: slot.accent
    }
    Button {
        objectName: slot.objectName + ".ParamButton"
        width: 30
        height: slot.height
        label: slot.text(buttonLabel)
        toolTip: slot.text(buttonTip) !== "" ? slot.text(buttonTip) : qsTr("The effect's button")
        path: slot.path + "ParamButton"
        ledPath: slot.path + "ParamButtonState"
        mode: "hold"
        onColor: slot.accent
    }
}
