// "DropShadow": the item it is the layer effect of over its own blurred shadow, moved by offset
// (also written as xOffset and yOffset).
import QtQuick 2.8
import QtGraphicalEffects 1.0 as Graphical

Item {
    id: effect
    property variant source
    property real blurRadius: 1
    property color color: Qt.rgba(63 / 255, 63 / 255, 63 / 255, 180 / 255)
    property real xOffset: 8
    property real yOffset: 8
    property point offset: Qt.point(8, 8)
    onOffsetChanged: {
        xOffset = offset.x
        yOffset = offset.y
    }
    onXOffsetChanged: if (offset.x !== xOffset) offset = Qt.point(xOffset, yOffset)
    onYOffsetChanged: if (offset.y !== yOffset) offset = Qt.point(xOffset, yOffset)

    Graphical.DropShadow {
        anchors.fill: parent
        visible: GraphicsInfo.api !== GraphicsInfo.Software
        source: effect.source
        cached: false
        transparentBorder: true
        radius: effect.blurRadius
        samples: 1 + 2 * Math.ceil(effect.blurRadius)
        color: effect.color
        horizontalOffset: effect.xOffset
        verticalOffset: effect.yOffset
    }
    Unshaded { effectSource: effect.source }
}
