// What an effect shows where Qt Quick draws without shaders (its software renderer, which the
// effects' shaders do not reach): the item it is the layer effect of as it is, not nothing.
import QtQuick 2.8

ShaderEffectSource {
    property variant effectSource
    anchors.fill: parent
    visible: GraphicsInfo.api === GraphicsInfo.Software
    // The item itself: the layer hides it and hands the effect only its texture.
    sourceItem: visible && effectSource ? effectSource.sourceItem : null
}
