import QtQuick 2.0
import Velk 1.0

// A fader on one normalized engine state, upright or lying, drawn from the skin's fader picture; its
// cap shows the translator's value text while it is dragged. The whole fader takes the drag, so a
// drag over the full track moves the value from one end to the other.
Item {
    id: fader
    property string path
    property string label
    property string toolTip: label
    property bool vertical: true
    property color accent: Velk.getColorProperty("/Scheme/Highlight").color
    readonly property real handleSize: 18
    readonly property real track: (vertical ? height : width) - handleSize
    // The pointer movement from one end to the other: by default the handle follows the pointer.
    property real travel: track

    enabled: binder.usable
    opacity: enabled ? 1.0 : 0.35
    width: vertical ? 30 : 200
    height: vertical ? 150 : 30

    Binder { id: binder; path: fader.path }

    SvgDocument { id: picture; source: "../Svg/FaderCap.svg" }

    // The fader's picture, upright; a lying fader turns it so that the picture's top is its left
    // end. The cap moves through the picture's own units: 160 high, of which the cap takes 16.
    SvgItem {
        id: drawing
        readonly property real place: 144 * (fader.vertical ? 1 - area.shownValue : area.shownValue)
        readonly property color capColor: area.pressed ? fader.accent : Velk.getColorProperty("/Scheme/Control").color
        anchors.centerIn: parent
        width: fader.vertical ? fader.width : fader.height
        height: fader.vertical ? fader.height : fader.width
        rotation: fader.vertical ? 0 : -90
        document: picture
        onPlaceChanged: setNodeTranslate("cap", 0, place, true)
        onCapColorChanged: setFill("body", capColor)
        Component.onCompleted: {
            setNodeTranslate("cap", 0, place, true)
            setFill("body", capColor)
            setStrokeFill("body", fader.accent)
        }
    }

    // Where the cap is, for the value text above it.
    Item {
        id: handle
        objectName: fader.objectName + ".Handle"
        width: fader.vertical ? fader.width : fader.handleSize
        height: fader.vertical ? fader.handleSize : fader.height
        x: fader.vertical ? 0 : fader.track * area.shownValue
        y: fader.vertical ? fader.track * (1 - area.shownValue) : 0
    }

    // The value text above the cap, on the background: the skin's text draws no outline.
    ScalableRectangle {
        visible: area.pressed && binder.available
        anchors { horizontalCenter: handle.horizontalCenter; bottom: handle.top; bottomMargin: 2 }
        width: value.width + 6
        height: value.height + 2
        radius: 2
        color: Velk.getColorProperty("/Scheme/Background").color
        z: 1
        ScalableText {
            id: value
            objectName: fader.objectName + ".Value"
            anchors.centerIn: parent
            text: binder.available ? binder.translator.string : ""
            textFormat: ScalableText.PlainText
            color: Velk.getColorProperty("/Scheme/Highlight").color
            font: Velk.getPlatformFontProperty("/Scheme/Fonts/ValueBox").font
        }
    }

    ValueDrag {
        id: area
        anchors.fill: parent
        translator: binder.translator
        vertical: fader.vertical
        travel: fader.travel
    }
}
