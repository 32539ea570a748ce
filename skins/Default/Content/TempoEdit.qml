import QtQuick 2.0
import Velk 1.0

// A deck's tempo: a click taps it, a Shift click resets it, and a Shift double click lets the
// original tempo be typed, taken at Return or when the field loses the keys; a tempo outside the
// field's range is not taken. While it is typed every key goes to the field instead of the engine's
// keyboard mapping.
ScalableRectangle {
    id: tempo
    property string prefix
    property int keyboardState: -1

    function stopTyping() {
        Velk.resetKeyboardState(keyboardState)
        field.editing = false
        field.focus = false
        field.text = Qt.binding(function() { return tempo.shown })
    }

    Component.onCompleted: keyboardState = Velk.createKeyboardState("All")
    Component.onDestruction: Velk.destroyKeyboardState(keyboardState)
    toolTip: qsTr("Tempo: click to tap, Shift click to reset, Shift double click to type it")

    color: Velk.getColorProperty("/Scheme/Background").color
    radius: 2
    enabled: bpm.available
    opacity: enabled ? 1.0 : 0.35

    Binder { id: bpm; path: tempo.prefix + "CurrentBPM" }
    Binder { id: track; path: tempo.prefix + "TrackName" }
    // An empty deck has no tempo to show, only the engine's stand-in for one.
    readonly property string shown: bpm.available && track.available && track.translator.string !== ""
                                    ? bpm.translator.string : ""
    Binder { id: tapState; path: tempo.prefix + "TapTempo" }
    Binder { id: resetState; path: tempo.prefix + "ResetTempo" }
    Binder { id: originalState; path: tempo.prefix + "SetOriginalTempo" }

    VelkTempoTextEdit {
        id: field
        objectName: tempo.objectName + ".Edit"
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 3 }
        height: parent.height
        horizontalAlignment: Qt.AlignHCenter
        readOnly: !editing
        color: Velk.getColorProperty("/Scheme/Highlight").color
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/BPM").font
        text: tempo.shown
        onTap: {
            if (tapState.usable)
                tapState.translator.state = true
        }
        onReset: {
            if (resetState.usable)
                resetState.translator.state = true
        }
        onEdit: {
            Velk.raiseKeyboardState(tempo.keyboardState)
            editing = true
            selectAll()
            forceActiveFocus()
        }
        onEndEdit: {
            if (originalState.usable && acceptableInput)
                originalState.translator.string = text
            tempo.stopTyping()
        }
        onActiveFocusChanged: {
            if (!activeFocus && editing)
                finishEdit()
        }
    }
}
