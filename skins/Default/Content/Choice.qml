import QtQuick 2.0
import Velk 1.0

// A selector on one list state: it shows the selected entry; a click or a wheel notch up selects the
// next entry, a right click or a wheel notch down the one before, all wrapping round.
ScalableRectangle {
    id: choice
    property string path
    property string label
    readonly property int count: binder.available ? binder.translator.entries.length : 0

    toolTip: label
    enabled: binder.usable
    opacity: enabled ? 1.0 : 0.35
    width: 90
    height: 24
    radius: 3
    color: Velk.getColorProperty("/Scheme/ComboBox/Background").color
    border.color: Velk.getColorProperty("/Scheme/ComboBox/Border").color

    Binder { id: binder; path: choice.path }

    function step(by) {
        if (count > 0 && by !== 0)
            binder.translator.index = (binder.translator.index + by + count) % count
    }

    ScalableText {
        anchors.centerIn: parent
        width: parent.width - 6
        horizontalAlignment: ScalableText.AlignHCenter
        elide: ScalableText.ElideRight
        textFormat: ScalableText.PlainText
        text: binder.available ? binder.translator.string : choice.label
        color: Velk.getColorProperty("/Scheme/Highlight").color
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/ComboBox").font
    }

    DeclarativeMouseAndWheelArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        onClicked: choice.step(mouse.button === Qt.RightButton ? -1 : 1)
        onWheel: choice.step(delta > 0 ? 1 : delta < 0 ? -1 : 0)
    }
}
