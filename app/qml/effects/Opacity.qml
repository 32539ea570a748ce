// "Opacity": shows the item it is the layer effect of at the effect's opacity. Once the layer
// shows the effect it gives the effect item the item's own opacity, so the picture takes the
// opacity the skin wrote, kept when the effect was made, on top of that.
import QtQuick 2.8

Item {
    id: effect
    property variant source
    opacity: 0.7
    property real _written: 0.7
    Component.onCompleted: _written = opacity

    ShaderEffect {
        anchors.fill: parent
        visible: GraphicsInfo.api !== GraphicsInfo.Software
        property variant source: effect.source
        opacity: effect._written
    }
    Unshaded {
        effectSource: effect.source
        opacity: effect._written
    }
}
