import QtQuick 2.0

// A selector on one list state: it shows the selected entry; a click or a wheel notch up selects the
// next entry, a right click or a wheel notch down the one before, all wrapping round.
Rectangle {
    id: choice
    property string path
    property string label
    property string toolTip: label
    readonly property int count: binder.available ? binder.translator.entries.length : 0

    enabled: binder.usable
    opacity: enabled ? 1.0 : 0.35
    width: 90
    height: 24
    radius: 3
    color: Velk.getColorProperty("/Scheme/Control").color
    border.color: Velk.getColorProperty("/Scheme/Border").color

    Binder { id: binder; path: choice.path }

    function step(by) {
        if (count > 0 && by !== 0)
            binder.translator.index = (binder.translator.index + by + count) % count
    }

    Text {
        anchors.centerIn: parent
        width: parent.width - 6
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: binder.available ? binder.translator.string : choice.label
        color: Velk.getColorProperty("/Scheme/Highlight").color
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/ComboBox").font
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        onEntered: Velk.toolTip = choice.toolTip
        onClicked: choice.step(mouse.button === Qt.RightButton ? -1 : 1)
        onWheel: choice.step(wheel.angleDelta.y > 0 ? 1 : wheel.angleDelta.y < 0 ? -1 : 0)
    }
}
