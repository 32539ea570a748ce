import QtQuick 2.0

// A round knob on one normalized engine state: its needle turns over 270 degrees, its text shows the
// translator's value text while it is dragged and its label otherwise.
Item {
    id: knob
    property string path
    property string label
    property string toolTip: label
    property color accent: Velk.getColorProperty("/Scheme/Highlight").color

    enabled: binder.usable
    opacity: enabled ? 1.0 : 0.35
    width: 44
    height: 58

    Binder { id: binder; path: knob.path }

    Rectangle {
        id: dial
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter }
        width: Math.min(knob.width, knob.height - caption.height)
        height: width
        radius: width / 2
        color: Velk.getColorProperty("/Scheme/Control").color
        border { color: Velk.getColorProperty("/Scheme/Border").color; width: 2 }

        Item {
            anchors.fill: parent
            rotation: -135 + 270 * area.shownValue
            Rectangle {
                anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 3 }
                width: 3
                height: parent.height / 2 - 3
                radius: 1
                color: knob.accent
            }
        }
    }

    Text {
        id: caption
        anchors { bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        text: area.pressed && binder.available ? binder.translator.string : knob.label
        color: Velk.getColorProperty("/Scheme/Highlight").color
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/Label").font
    }

    ValueDrag {
        id: area
        anchors.fill: parent
        translator: binder.translator
        travel: 150
        toolTip: knob.toolTip
    }
}
