import QtQuick 2.0
import Velk 1.0
import ".."

// Timecode vinyl, per deck: whether the deck follows its timecode, the control input it listens
// to and the sound card's input pair that feeds it, the timecode's kind, lead-in and threshold, and
// what the decoder reads from the signal.
Item {
    id: page

    Column {
        anchors.fill: parent
        spacing: 8

        SetupLabel { heading: true; text: qsTr("Timecode vinyl") }
        Row {
            spacing: 12
            Repeater {
                model: 4
                Column {
                    id: deck
                    readonly property int number: index + 1
                    readonly property string letter: "ABCD".charAt(index)
                    readonly property string calibration: "/Engine/Preferences/CalibrationControl" + number + "/"
                    spacing: 4
                    width: 250
                    // The input pair belongs to the control input the deck listens to.
                    Binder { id: channel; path: "/Engine/Deck" + deck.number + "/Deck/TimecodeChannel" }
                    readonly property int input: channel.available && channel.translator.index >= 0 ? channel.translator.index + 1 : deck.number

                    SetupLabel { heading: true; text: qsTr("Deck %1").arg(deck.letter) }
                    Button {
                        objectName: "Setup.Timecode" + deck.letter
                        width: 120
                        label: qsTr("Timecode")
                        toolTip: qsTr("Deck %1 follows its timecode").arg(deck.letter)
                        path: "/Engine/Deck" + deck.number + "/Deck/ExternalControl"
                    }
                    SetupLabel { text: qsTr("Control input") }
                    SetupList { objectName: "Setup.TimecodeChannel" + deck.letter; path: "/Engine/Deck" + deck.number + "/Deck/TimecodeChannel"; rows: 4; width: deck.width; label: qsTr("The control input the deck follows") }
                    SetupLabel { text: qsTr("Input pair of control input %1").arg(deck.input) }
                    SetupList { objectName: "Setup.ControlInput" + deck.letter; path: "/Engine/AudioDeviceControl/ControlInput" + deck.input; rows: 4; width: deck.width; label: qsTr("The sound card's input pair of the control input") }
                    SetupLabel { text: qsTr("Timecode") }
                    SetupList { objectName: "Setup.ControlType" + deck.letter; path: deck.calibration + "ControlType"; rows: 5; width: deck.width; label: qsTr("The kind of timecode") }
                    Row {
                        spacing: 8
                        SetupLabel { text: qsTr("Lead-in"); anchors.verticalCenter: parent.verticalCenter }
                        Choice { path: deck.calibration + "LeadIn"; width: 60; label: qsTr("Lead-in") }
                        SetupLabel { text: qsTr("Threshold"); anchors.verticalCenter: parent.verticalCenter }
                        Choice { path: deck.calibration + "PowerThreashold(dB)"; width: 70; label: qsTr("Signal threshold") }
                    }
                    SetupLabel { text: qsTr("Signal") }
                    Binder { id: velocity; path: deck.calibration + "Velocity" }
                    Binder { id: position; path: deck.calibration + "Position" }
                    Binder { id: errors; path: deck.calibration + "ErrorIndex" }
                    SetupLabel { text: qsTr("Speed %1").arg(velocity.available ? velocity.translator.string : "") }
                    SetupLabel { text: qsTr("Position %1").arg(position.available ? position.translator.string : "") }
                    SetupLabel { text: qsTr("Errors %1").arg(errors.available ? errors.translator.string : "") }
                }
            }
        }
    }
}
