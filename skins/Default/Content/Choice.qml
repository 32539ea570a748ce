import QtQuick 2.0

// A selector on one list state: it shows the selected entry; a click selects the next entry, a
// right click the one before, both wrapping round.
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
        onClicked: {
            if (choice.count === 0)
                return
            var step = mouse.button === Qt.RightButton ? choice.count - 1 : 1
            binder.translator.index = (binder.translator.index + step) % choice.count
        }
    }
}
