// "Blur": blurs the item it is the layer effect of; its edges fade out.
import QtQuick 2.8
import QtGraphicalEffects 1.0

Item {
    id: effect
    property variant source
    property real blurRadius: 5

    FastBlur {
        anchors.fill: parent
        visible: GraphicsInfo.api !== GraphicsInfo.Software
        source: effect.source
        radius: effect.blurRadius
        transparentBorder: true
        cached: false
    }
    Unshaded { effectSource: effect.source }
}
