import QtQuick 2.0
import Velk 1.0

// A deck's loop section in one row: loop in, loop out and the loop switch; the beat loops of 1, 2, 4
// and 8 (bars or beats, as the preferences count them) from the play position, or with Shift ending
// at it; and halving and doubling of the running beat loop. The lamp of the size that started the
// loop stays lit. Every control is named "Deck" + letter + "." + its role.
Row {
    id: loops
    property int number: 1
    property color accent: Velk.getColorProperty("/Scheme/Highlight").color
    property real buttonHeight: 22
    property real sizeWidth: 24
    readonly property string letter: "ABCD".charAt(number - 1)
    readonly property string name: "Deck" + letter
    readonly property string prefix: "/Engine/Deck" + number + "/Deck/"
    readonly property var sizes: [1, 2, 4, 8]
    readonly property bool inBeats: quickloopSize.available && quickloopSize.translator.state
    // "Direct" mode sizes a running loop by the buttons themselves: halving and doubling belong to
    // "Cut And Grow", where pressing the lit size again halves and with Shift doubles.
    readonly property bool cutAndGrow: !(quickloopMode.available && quickloopMode.translator.state)
    // The size button whose lamp is lit, -1 for none.
    property int litSize: -1

    spacing: 4

    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }

    Binder { id: quickloopSize; path: "/Engine/Preferences/QuickloopSize" }
    Binder { id: quickloopMode; path: "/Engine/Preferences/QuickloopMode" }

    Button { objectName: loops.name + ".LoopIn"; width: 30; height: loops.buttonHeight; label: qsTr("In"); toolTip: qsTr("Loop in"); path: loops.prefix + "LoopIn"; mode: "press"; onColor: loops.accent }
    Button { objectName: loops.name + ".LoopOut"; width: 30; height: loops.buttonHeight; label: qsTr("Out"); toolTip: qsTr("Loop out"); path: loops.prefix + "LoopOut"; mode: "press"; onColor: loops.accent }
    Button { objectName: loops.name + ".Loop"; width: 40; height: loops.buttonHeight; label: qsTr("Loop"); path: loops.prefix + "Loop"; onColor: loops.accent }

    Repeater {
        id: sizeButtons
        model: loops.sizes
        ScalableRectangle {
            id: sizeButton
            readonly property int size: modelData
            readonly property bool lit: lamp.available && lamp.translator.state

            objectName: loops.name + ".BeatLoop" + size
            toolTip: (loops.inBeats ? qsTr("Loop %1 beat(s) from here; Shift: ending here")
                                    : qsTr("Loop %1 bar(s) from here; Shift: ending here")).arg(size)
            enabled: set.usable && setShift.usable
            opacity: enabled ? 1.0 : 0.35
            width: loops.sizeWidth
            height: loops.buttonHeight
            radius: 3
            color: lit ? loops.accent : area.containsMouse ? loops.scheme("Button/HoverState") : loops.scheme("Button/UpState")
            border.color: loops.scheme("Button/Border")
            onLitChanged: {
                if (lit)
                    loops.litSize = index
                else if (loops.litSize === index)
                    loops.litSize = -1
            }

            Binder { id: set; path: loops.prefix + "SetLoop" + sizeButton.size }
            Binder { id: setShift; path: loops.prefix + "SetLoop" + sizeButton.size + "Shift" }
            Binder { id: lamp; path: loops.prefix + "SetLoop" + sizeButton.size + "State" }

            function press(shifted) {
                (shifted ? setShift : set).translator.state = true
            }

            ScalableText {
                anchors.centerIn: parent
                text: sizeButton.size
                color: sizeButton.lit ? loops.scheme("Background") : loops.scheme("Highlight")
                font: Velk.getPlatformFontProperty("/Scheme/Fonts/Button").font
            }

            DeclarativeMouseAndWheelArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: sizeButton.press(mouse.modifiers & Qt.ShiftModifier)
            }
        }
    }

    Button {
        objectName: loops.name + ".LoopHalve"
        width: loops.sizeWidth
        height: loops.buttonHeight
        label: "\u00bd"
        toolTip: qsTr("Halve the loop")
        path: loops.prefix + "Loop"
        mode: "action"
        enabled: loops.cutAndGrow && loops.litSize >= 0
        onActivated: sizeButtons.itemAt(loops.litSize).press(false)
    }
    Button {
        objectName: loops.name + ".LoopDouble"
        width: loops.sizeWidth
        height: loops.buttonHeight
        label: "\u00d72"
        toolTip: qsTr("Double the loop")
        path: loops.prefix + "Loop"
        mode: "action"
        enabled: loops.cutAndGrow && loops.litSize >= 0
        onActivated: sizeButtons.itemAt(loops.litSize).press(true)
    }
}
