import QtQuick 2.0
import Velk 1.0

// A button of the set-up pages that only emits activated: by a click, or by Return or Space while it
// has the keyboard focus.
ScalableRectangle {
    id: button
    property string label
    property bool lit: false
    signal activated()

    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }

    toolTip: label
    opacity: enabled ? 1.0 : 0.35
    width: 150
    height: 30
    radius: 3
    color: lit ? scheme("Button/DownState") : area.containsMouse ? scheme("Button/HoverState") : scheme("Button/UpState")
    border.color: activeFocus ? scheme("Highlight") : scheme("Button/Border")

    Keys.onReturnPressed: activated()
    Keys.onSpacePressed: activated()

    ScalableText {
        anchors.centerIn: parent
        width: parent.width - 8
        horizontalAlignment: ScalableText.AlignHCenter
        elide: ScalableText.ElideRight
        text: button.label
        textFormat: ScalableText.PlainText
        color: button.lit ? button.scheme("Background") : button.scheme("Highlight")
        font { family: "DejaVu Sans Condensed"; pixelSize: 13 }
    }

    DeclarativeMouseAndWheelArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            button.forceActiveFocus()
            button.activated()
        }
    }
}
