import QtQuick 2.0

// A level meter on one meter state: the bar fills from the bottom, green, then the deck's warning
// colour near the top.
Rectangle {
    id: meter
    property string path
    readonly property real level: binder.available ? Math.max(0, Math.min(1, binder.translator.value)) : 0

    enabled: binder.available
    opacity: enabled ? 1.0 : 0.35
    width: 8
    height: 150
    color: Velk.getColorProperty("/Scheme/Background").color

    Binder { id: binder; path: meter.path }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: parent.height * meter.level
        color: meter.level > 0.9 ? Velk.getColorProperty("/Scheme/Invalid").color
                                 : Velk.getColorProperty("/Scheme/Valid").color
    }
}
