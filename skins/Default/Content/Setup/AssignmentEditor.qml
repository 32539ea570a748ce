import QtQuick 2.0
import Velk 1.0
import ".."

// The assignment editor on the engine's assignment operator: the controller (MIDI devices and the
// keyboard), its assignments with the control each drives and how, and for the chosen one its
// target, controller type, the button's or key's action, soft take-over, invert and feedback;
// delete, and saving and loading the device's assignment file. Targets and names come from files
// and devices: plain text throughout.
Item {
    id: editor
    readonly property string node: "/Engine/AssignmentOperator/"
    // The chosen entry's assignment ("/Engine/Device<d>/Assignment<a>"), and its typed face.
    property string assignment: ""
    readonly property var chosen: assignment !== "" ? Velk.getProperty(assignment).translator : null
    readonly property bool usable: chosen !== null && chosen !== undefined
    readonly property string files: qsTr("Assignment files") + " (*.xml)"

    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }
    function send(name, text) {
        var handle = Velk.getProperty(editor.node + name)
        if (handle && handle.translator)
            handle.translator.string = text
    }
    // Steps a menu field of the chosen assignment through its entries.
    function stepField(field, entries, by) {
        if (!usable || !chosen[entries] || chosen[entries].length === 0)
            return
        var count = chosen[entries].length
        chosen[field] = (chosen[field] + by + count) % count
    }

    Column {
        anchors.fill: parent
        spacing: 6

        SetupLabel { heading: true; text: qsTr("Assignments") }
        SetupList {
            objectName: "Setup.AssignmentDevice"
            path: editor.node + "ControllerDevices"
            rows: 3
            width: parent.width
            label: qsTr("The controller whose assignments are shown")
            onChosen: editor.assignment = ""
        }
        ScalableRectangle {
            objectName: "Setup.Assignments"
            width: parent.width
            height: 8 * 24 + 2
            color: editor.scheme("ComboBox/Background")
            border.color: editor.scheme("ComboBox/Border")

            ListView {
                id: rows
                anchors { fill: parent; margins: 1 }
                clip: true
                model: VelkChildListPropertyModel { stateProperty: Velk.getProperty(editor.node + "Assignments") }
                delegate: ScalableRectangle {
                    id: row
                    readonly property var info: Velk.getProperty(model.display).translator
                    readonly property bool headline: !info || info.pathToAssignment === "" || model.display.indexOf("Headline") >= 0
                    readonly property string target: info ? info.path : ""
                    readonly property var assigned: !headline && info ? Velk.getProperty(info.pathToAssignment).translator : null
                    readonly property bool current: !headline && info && info.pathToAssignment === editor.assignment
                    width: rows.width
                    height: 24
                    color: current ? editor.scheme("Button/DownState") : headline ? editor.scheme("Border") : "transparent"

                    ScalableText {
                        anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                        width: parent.width * 0.6
                        elide: ScalableText.ElideMiddle
                        text: row.target
                        textFormat: ScalableText.PlainText
                        color: row.current ? editor.scheme("Background") : editor.scheme("Highlight")
                        font { family: "DejaVu Sans Condensed"; pixelSize: 13; bold: row.headline }
                    }
                    ScalableText {
                        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        width: parent.width * 0.35
                        horizontalAlignment: ScalableText.AlignRight
                        elide: ScalableText.ElideRight
                        text: row.assigned && row.assigned.entriesControllerType
                              ? (row.assigned.entriesControllerType[row.assigned.controllerType] || "") : ""
                        textFormat: ScalableText.PlainText
                        color: row.current ? editor.scheme("Background") : editor.scheme("Highlight")
                        font { family: "DejaVu Sans Condensed"; pixelSize: 13 }
                    }
                    DeclarativeMouseAndWheelArea {
                        anchors.fill: parent
                        enabled: !row.headline
                        onClicked: editor.assignment = row.info.pathToAssignment
                    }
                }
            }
        }

        // The chosen assignment.
        Grid {
            columns: 2
            columnSpacing: 10
            rowSpacing: 6
            enabled: editor.usable
            opacity: enabled ? 1.0 : 0.35

            SetupLabel { text: qsTr("Target") }
            ScalableRectangle {
                width: 460
                height: 26
                radius: 3
                color: editor.scheme("ComboBox/Background")
                border.color: targetInput.activeFocus ? editor.scheme("Highlight") : editor.scheme("ComboBox/Border")
                ScalableTextInput {
                    id: targetInput
                    objectName: "Setup.AssignmentTarget"
                    anchors { fill: parent; leftMargin: 6; rightMargin: 6; topMargin: 4 }
                    text: editor.usable ? editor.chosen.path : ""
                    color: editor.scheme("Highlight")
                    font { family: "DejaVu Sans Condensed"; pixelSize: 13 }
                    // Return takes the typed path; the field shows the assignment's again after.
                    onAccepted: {
                        if (editor.usable)
                            editor.chosen.path = text
                    }
                }
            }
            SetupLabel { text: qsTr("Type") }
            SetupButton {
                objectName: "Setup.AssignmentType"
                width: 200
                label: editor.usable && editor.chosen.entriesControllerType
                       ? (editor.chosen.entriesControllerType[editor.chosen.controllerType] || "") : ""
                toolTip: qsTr("How the control drives its target; click for the next type")
                onActivated: editor.stepField("controllerType", "entriesControllerType", 1)
            }
            SetupLabel { text: qsTr("Action") }
            SetupButton {
                objectName: "Setup.AssignmentAction"
                // A MIDI button's or a key's: a target that changes from a switch (Play) to a
                // held button (Cue) wants its action changed with it.
                readonly property bool key: editor.usable && editor.chosen.entriesKeyInteractionType !== undefined
                readonly property string field: key ? "keyInteractionType" : "buttonInteractionType"
                readonly property string entries: key ? "entriesKeyInteractionType" : "entriesButtonInteractionType"
                width: 200
                label: editor.usable && editor.chosen[entries] ? (editor.chosen[entries][editor.chosen[field]] || "") : ""
                toolTip: qsTr("What the button or key does to its target; click for the next action")
                onActivated: editor.stepField(field, entries, 1)
            }
            SetupLabel { text: qsTr("Soft take-over") }
            SetupButton {
                objectName: "Setup.AssignmentSoftTakeOver"
                width: 90
                lit: editor.usable && editor.chosen.softTakeOver === true
                label: lit ? qsTr("On") : qsTr("Off")
                onActivated: editor.chosen.softTakeOver = !editor.chosen.softTakeOver
            }
            SetupLabel { text: qsTr("Invert") }
            SetupButton {
                objectName: "Setup.AssignmentInvert"
                width: 90
                lit: editor.usable && editor.chosen.invert === true
                label: lit ? qsTr("On") : qsTr("Off")
                onActivated: editor.chosen.invert = !editor.chosen.invert
            }
            SetupLabel { text: qsTr("Feedback") }
            SetupButton {
                objectName: "Setup.AssignmentFeedback"
                width: 200
                label: editor.usable && editor.chosen.directFeedbackIndexText !== undefined
                       ? editor.chosen.directFeedbackIndexText : ""
                toolTip: qsTr("What the controller's lamp shows; click for the next choice")
                onActivated: {
                    var entries = editor.chosen.entriesDirectFeedbackIndex
                    if (entries && entries.length > 0)
                        editor.chosen.directFeedbackIndexText =
                            entries[(entries.indexOf(editor.chosen.directFeedbackIndexText) + 1) % entries.length]
                }
            }
        }

        Row {
            spacing: 8
            SetupButton {
                objectName: "Setup.AssignmentDelete"
                width: 110
                enabled: editor.usable
                label: qsTr("Delete")
                onActivated: {
                    editor.send("DeleteAssignment", editor.assignment)
                    editor.assignment = ""
                }
            }
            SetupButton {
                objectName: "Setup.AssignmentSave"
                width: 110
                label: qsTr("Save…")
                toolTip: qsTr("Save the controller's assignments to a file")
                onActivated: Velk.setSaveFileName(editor.node + "SaveAssignment", editor.files, "")
            }
            SetupButton {
                objectName: "Setup.AssignmentLoad"
                width: 110
                label: qsTr("Load…")
                toolTip: qsTr("Load the controller's assignments from a file")
                onActivated: Velk.setOpenFileName(editor.node + "LoadAssignment", editor.files, "")
            }
        }
    }
}
