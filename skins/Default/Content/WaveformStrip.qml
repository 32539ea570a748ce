import QtQuick 2.0
import Velk 1.0

// One deck's waveform across the window: the scrolling waveform around the play position, the
// deck's colour and letter, its quick cues and the zoom at its left, and the whole track's overview
// at its right, in the scheme's waveform colours. The wheel over the waveform zooms; a click or drag
// on the overview seeks there.
ScalableRectangle {
    id: strip
    property int number: 1
    readonly property string letter: "ABCD".charAt(number - 1)
    readonly property string prefix: "/Engine/Deck" + number + "/Deck/"
    readonly property var sampler: Velk.getSampler("/Engine/Deck" + number + "/Sampler")
    readonly property int position: trackPosition.available ? trackPosition.translator.value : 0
    readonly property bool playing: play.available && play.translator.state
    // The marker pictures, shared by the four strips.
    property WaveformMarkers markers

    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }

    color: scheme("Waveform/Border")

    Binder { id: trackPosition; path: strip.prefix + "TrackPosition" }
    Binder { id: play; path: strip.prefix + "Play" }
    Binder { id: zoom; path: "/Engine/Master/WaveformZoom" }
    // The deck's playing speed, sync included: every strip covers the same seconds of playing time,
    // so synced decks' beats stand at the same places across the strips.
    Binder { id: speedState; path: strip.prefix + "SpeedState" }
    Binder { id: loopState; path: strip.prefix + "Loop" }
    Binder { id: seek; path: strip.prefix + "SetSongPosition" }

    ScalableRectangle {
        objectName: "Deck" + strip.letter + ".WaveformLabel"
        id: label
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: 18
        color: Velk.getColorProperty("/Scheme/Deck" + strip.letter).color
        ScalableText {
            anchors.centerIn: parent
            text: strip.letter
            color: strip.scheme("Background")
            font: Velk.getPlatformFontProperty("/Scheme/Fonts/DeckLabel").font
        }
    }

    QuickCues {
        id: quickCues
        anchors { left: label.right; leftMargin: 2; verticalCenter: parent.verticalCenter }
        number: strip.number
    }

    WaveformZoom {
        id: zoomButtons
        anchors { left: quickCues.right; leftMargin: 2; verticalCenter: parent.verticalCenter }
        letter: strip.letter
    }

    QmlWaveformWidget {
        id: waveform
        objectName: "Deck" + strip.letter + ".Waveform"
        anchors { left: zoomButtons.right; leftMargin: 2; right: overview.left; top: parent.top; bottom: parent.bottom; margins: 1 }
        sampler: strip.sampler
        rootObject: Velk
        trackPosition: strip.position
        playing: strip.playing
        speed: speedState.available ? speedState.translator.unnormalized : 0
        loop: loopState.available && loopState.translator.state
        secondsToDisplay: zoom.available ? zoom.translator.unnormalized : 10
        drawPhaseGrid: true
        backgroundBrushColor: strip.scheme("Waveform/Background")
        waveformPenColor: strip.scheme("Waveform/Elapsed")
        waveformLoopPenColor: strip.scheme("Waveform/ElapsedLoop")
        nowLinePenColor: strip.scheme("Waveform/NowLine")
        nowLinePenWidth: 3
        quickCueMarkerFont: Velk.getPlatformFontProperty("/Scheme/Fonts/QuickCueMarker").font
        quickCueMarkerFontColor: strip.scheme("Waveform/QuickCueMarkerText")
        svgBeatMarker: strip.markers.beat
        svgDownbeatMarker: strip.markers.downbeat
        svgAnchoredBeatMarker: strip.markers.anchoredBeat
        svgAnchoredDownbeatMarker: strip.markers.anchoredDownbeat
        svgCueMarker: strip.markers.cue
        svgQuickCueMarker: strip.markers.quickCue
        svgLoopInMarker: strip.markers.loopIn
        svgLoopOutMarker: strip.markers.loopOut
    }

    QmlWaveformOverviewWidget {
        id: overview
        objectName: "Deck" + strip.letter + ".Overview"
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom; margins: 1 }
        width: 300
        sampler: strip.sampler
        trackPosition: strip.position
        playing: strip.playing
        backgroundBrushColor: strip.scheme("Waveform/Background")
        waveformElapsedPenColor: strip.scheme("Waveform/Elapsed")
        waveformRemainingPenColor: strip.scheme("Waveform/UnLooped")
        waveformElapsedLoopPenColor: strip.scheme("Waveform/ElapsedLoop")
        waveformBordersPenColor: strip.scheme("Waveform/Border")
        nowLinePenColor: strip.scheme("Waveform/NowLine")
        nowLinePenWidth: 2
        cueMarkerPenColor: strip.scheme("Waveform/CueMarker")
        loopMarkerPenColor: strip.scheme("Waveform/LoopInMarker")
        tempoAnchorsPenColor: strip.scheme("Waveform/TempoAnchor")
        svgQuickCueMarker: strip.markers.quickCue
        quickCueMarkerFont: Velk.getPlatformFontProperty("/Scheme/Fonts/QuickCueMarkerOverview").font
        quickCueMarkerFontColor: strip.scheme("Waveform/QuickCueMarkerText")
    }

    // Over the waveform, taking no button: its drags still scratch and shift the grid.
    DeclarativeMouseAndWheelArea {
        anchors.fill: waveform
        acceptedButtons: Qt.NoButton
        onWheel: zoomButtons.zoomBy(delta / 120)
    }

    DeclarativeMouseAndWheelArea {
        objectName: "Deck" + strip.letter + ".OverviewSeek"
        anchors.fill: overview
        enabled: seek.usable
        property string toolTip: qsTr("Click or drag to seek")
        function seekTo(x) {
            seek.translator.value = Math.max(0, Math.min(1, x / width))
        }
        onPressed: seekTo(mouse.x)
        onPositionChanged: {
            if (pressed)
                seekTo(mouse.x)
        }
    }
}
