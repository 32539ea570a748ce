import QtQuick 2.0
import Velk 1.0

// A waveform marker drawn from one of the skin's pictures: its top and bottom caps keep their size,
// the band between them stretches to the waveform's height.
SVGMarker {
    id: marker
    property url source
    readonly property SvgDocument picture: SvgDocument { source: marker.source }
    svg: SvgItem { document: marker.picture }
}
