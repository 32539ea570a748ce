import QtQuick 2.0
import Velk 1.0

// The waveforms' zoom, shared by every strip: "+" shows fewer seconds across a strip, "−" more, each
// press by one step; the wheel over a waveform does the same by notches (see zoomBy).
Column {
    id: zoomButtons
    property string letter: "A"
    property real buttonWidth: 18
    property real buttonHeight: 24
    readonly property string path: "/Engine/Master/WaveformZoom"

    spacing: 2

    Binder { id: zoom; path: zoomButtons.path }

    // Steps: positive zooms in. One step shows 1.5 times fewer seconds, within the state's range.
    function zoomBy(steps) {
        if (!zoom.usable)
            return
        var seconds = zoom.translator.unnormalized * Math.pow(1.5, -steps)
        var minimum = zoom.translator.minimum
        var maximum = zoom.translator.maximum
        zoom.translator.unnormalized = Math.max(minimum, Math.min(maximum, seconds))
    }

    Button {
        objectName: "Deck" + zoomButtons.letter + ".ZoomIn"
        width: zoomButtons.buttonWidth
        height: zoomButtons.buttonHeight
        label: "+"
        toolTip: qsTr("Zoom the waveforms in")
        path: zoomButtons.path
        mode: "action"
        onActivated: zoomButtons.zoomBy(1)
    }
    Button {
        objectName: "Deck" + zoomButtons.letter + ".ZoomOut"
        width: zoomButtons.buttonWidth
        height: zoomButtons.buttonHeight
        label: "\u2212"
        toolTip: qsTr("Zoom the waveforms out")
        path: zoomButtons.path
        mode: "action"
        onActivated: zoomButtons.zoomBy(-1)
    }
}
