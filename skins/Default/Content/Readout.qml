import QtQuick 2.0
import Velk 1.0

// The text of one engine state (a time, a tempo, a name).
ScalableText {
    id: readout
    property string path
    property string placeholder: ""

    enabled: binder.available
    opacity: enabled ? 1.0 : 0.35
    text: binder.available && binder.translator.string !== "" ? binder.translator.string : placeholder
    color: Velk.getColorProperty("/Scheme/Highlight").color
    font: Velk.getPlatformFontProperty("/Scheme/Fonts/Durations").font
    elide: ScalableText.ElideRight
    textFormat: ScalableText.PlainText

    Binder { id: binder; path: readout.path }
}
