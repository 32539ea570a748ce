import QtQuick 2.0
import Velk 1.0

// A caption of the set-up pages: a heading when `heading` is set, else the name of the setting
// beside it.
ScalableText {
    property bool heading: false
    textFormat: ScalableText.PlainText
    color: Velk.getColorProperty("/Scheme/Highlight").color
    font { family: "DejaVu Sans Condensed"; pixelSize: heading ? 17 : 13; bold: heading }
}
