// "Colorize": tints the item it is the layer effect of with color; strength 0 leaves it as it is,
// 1 paints it all in the colour, its transparency kept.
import QtQuick 2.8
import QtGraphicalEffects 1.0

Item {
    id: effect
    property variant source
    property color color: Qt.rgba(0, 0, 192 / 255, 1)
    property real strength: 1

    ColorOverlay {
        anchors.fill: parent
        visible: GraphicsInfo.api !== GraphicsInfo.Software
        source: effect.source
        cached: false
        // The overlay's alpha is how much of the colour covers the item.
        color: Qt.rgba(effect.color.r, effect.color.g, effect.color.b,
                       effect.color.a * Math.max(0, Math.min(1, effect.strength)))
    }
    Unshaded { effectSource: effect.source }
}
