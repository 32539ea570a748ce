import QtQuick 2.0
import Velk 1.0

// A round knob on one normalized engine state, drawn from the skin's knob picture: its needle turns
// over 270 degrees, its text shows the translator's value text while it is dragged and its label
// otherwise.
Item {
    id: knob
    property string path
    property string label
    property string toolTip: label
    property color accent: Velk.getColorProperty("/Scheme/Highlight").color

    enabled: binder.usable
    opacity: enabled ? 1.0 : 0.35
    width: 44
    height: 58

    Binder { id: binder; path: knob.path }

    SvgDocument { id: picture; source: "../Svg/Knob.svg" }

    // The knob's picture, its needle turned by the value over 270 degrees and drawn in the accent.
    SvgItem {
        id: dial
        readonly property real angle: -135 + 270 * area.shownValue
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter }
        width: Math.min(knob.width, knob.height - (caption.visible ? caption.height : 0))
        height: width
        document: picture
        onAngleChanged: setNodeRotate("needle", angle, true)
        Component.onCompleted: {
            setNodeRotate("needle", angle, true)
            setFill("pointer", knob.accent)
        }
    }

    ScalableText {
        id: caption
        visible: knob.label !== ""
        anchors { bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        text: area.pressed && binder.available ? binder.translator.string : knob.label
        textFormat: ScalableText.PlainText
        color: Velk.getColorProperty("/Scheme/Highlight").color
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/Label").font
    }

    ValueDrag {
        id: area
        anchors.fill: parent
        translator: binder.translator
    }
}
