import QtQuick 2.0
import Velk 1.0

// A level meter on one meter state: the lit picture fills from the bottom over the unlit one, in the
// scheme's meter colours.
ScalableSVGMeter {
    id: meter
    property string path

    enabled: binder.available
    opacity: enabled ? 1.0 : 0.35
    width: 8
    height: 150
    value: binder.available ? Math.max(0, Math.min(1, binder.translator.value)) : 0
    backGroundSVG: unlit
    meterSVG: lit
    gridsize: 1
    griddist: 4
    gridcolor: Velk.getColorProperty("/Scheme/Meter/Grid").color
    minColor: Velk.getColorProperty("/Scheme/Meter/Min").color
    mediumColor: Velk.getColorProperty("/Scheme/Meter/Medium").color
    maxColor: Velk.getColorProperty("/Scheme/Meter/Max").color

    Binder { id: binder; path: meter.path }
    SvgDocument { id: unlitPicture; source: "../Svg/MeterBackground.svg" }
    SvgDocument { id: litPicture; source: "../Svg/MeterLit.svg" }
    SvgItem { id: unlit; document: unlitPicture; visible: false }
    SvgItem { id: lit; document: litPicture; visible: false }
}
