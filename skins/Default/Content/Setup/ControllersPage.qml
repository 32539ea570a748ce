import QtQuick 2.0
import Velk 1.0
import ".."

// MIDI controllers: each MIDI input the engine found, by its model's name where the controller is
// known, with its on/off switch; where MIDI clock comes in and goes out; and the learn mode, in
// which the DJ picks a control on the decks and then moves the controller's control that is to
// drive it; beside them the assignment editor.
Item {
    id: page
    readonly property string node: "/Engine/ControllerDevicesControl/"
    signal learnRequested()

    Column {
        id: setup
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: 440
        spacing: 8

        SetupLabel { heading: true; text: qsTr("MIDI devices") }
        ScalableRectangle {
            objectName: "Setup.MidiDevices"
            width: setup.width
            height: 8 * 30 + 8
            color: Velk.getColorProperty("/Scheme/ComboBox/Background").color
            border.color: Velk.getColorProperty("/Scheme/ComboBox/Border").color

            ListView {
                id: devices
                anchors { fill: parent; margins: 4 }
                clip: true
                spacing: 2
                model: VelkChildListPropertyModel { stateProperty: Velk.getProperty(page.node + "MIDIDevices/children") }
                delegate: Item {
                    width: devices.width
                    height: 28
                    Button {
                        id: deviceSwitch
                        objectName: "Setup.MidiDevice." + index
                        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                        width: 64
                        height: 24
                        path: page.node + "MIDIDevices/" + model.display
                        label: lit ? qsTr("On") : qsTr("Off")
                        toolTip: qsTr("Switch the device on or off")
                    }
                    ScalableText {
                        anchors { left: deviceSwitch.right; leftMargin: 12; right: parent.right; verticalCenter: parent.verticalCenter }
                        elide: ScalableText.ElideRight
                        text: model.display
                        textFormat: ScalableText.PlainText
                        color: Velk.getColorProperty("/Scheme/Highlight").color
                        font { family: "DejaVu Sans Condensed"; pixelSize: 14 }
                    }
                }
            }
        }

        SetupLabel { heading: true; text: qsTr("MIDI clock") }
        Row {
            spacing: 24
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Follow the clock from") }
                SetupList { objectName: "Setup.ClockIn"; path: page.node + "MCInDevices"; rows: 4; width: 208; label: qsTr("The MIDI input Velk follows the clock of") }
            }
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Send the clock to") }
                SetupList { objectName: "Setup.ClockOut"; path: page.node + "MCOutDevices"; rows: 4; width: 208; label: qsTr("The MIDI output Velk sends its clock to") }
            }
        }

        SetupLabel { heading: true; text: qsTr("Learn") }
        SetupLabel {
            width: parent.width
            wrapMode: ScalableText.WordWrap
            text: qsTr("Learn shows the decks: click the control to assign, then move the controller's knob, fader or button. Escape ends learning.")
        }
        SetupButton {
            objectName: "Setup.Learn"
            label: qsTr("Learn")
            toolTip: qsTr("Assign controller controls by moving them")
            onActivated: page.learnRequested()
        }
    }

    AssignmentEditor {
        anchors { left: setup.right; leftMargin: 20; right: parent.right; top: parent.top; bottom: parent.bottom }
    }
}
