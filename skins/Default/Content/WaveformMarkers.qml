import QtQuick 2.0
import Velk 1.0

// The waveform markers, each read from its picture once and shared by every deck's waveform and
// overview: a marker is only drawn from, never changed.
Item {
    visible: false
    readonly property Marker beat: Marker { source: "../Svg/Beat.svg" }
    readonly property Marker downbeat: Marker { source: "../Svg/Downbeat.svg" }
    readonly property Marker anchoredBeat: Marker { source: "../Svg/AnchoredBeat.svg"; topMargin: 5; bottomMargin: 5 }
    readonly property Marker anchoredDownbeat: Marker {
        source: "../Svg/AnchoredDownbeat.svg"; topMargin: 5; bottomMargin: 5
    }
    readonly property Marker cue: Marker { source: "../Svg/Cue.svg"; topMargin: 7 }
    readonly property Marker quickCue: Marker { source: "../Svg/QuickCue.svg"; bottomMargin: 7 }
    readonly property Marker loopIn: Marker { source: "../Svg/LoopIn.svg"; topMargin: 6; bottomMargin: 6 }
    readonly property Marker loopOut: Marker { source: "../Svg/LoopOut.svg"; topMargin: 6; bottomMargin: 6 }
}
