import QtQuick 2.0
import Velk 1.0

// The text of one engine state (a time, a tempo, a name).
ScalableText {
    id: readout
    property string path
    property string placeholder: ""
    // The state's own text; empty without one.
    readonly property string stateText: binder.available ? binder.translator.string : ""

    enabled: binder.available
    opacity: enabled ? 1.0 : 0.35
    text: stateText !== "" ? stateText : placeholder
    color: Velk.getColorProperty("/Scheme/Highlight").color
    font: Velk.getPlatformFontProperty("/Scheme/Fonts/Durations").font
    elide: ScalableText.ElideRight
    textFormat: ScalableText.PlainText

    Binder { id: binder; path: readout.path }
}
