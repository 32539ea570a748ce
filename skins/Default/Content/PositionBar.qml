import QtQuick 2.0

// Where the deck plays in its track (path, 0 to 1); a click seeks there through seekPath.
Rectangle {
    id: bar
    property string path
    property string seekPath
    property color accent: Velk.getColorProperty("/Scheme/Highlight").color
    readonly property real position: shown.available ? Math.max(0, Math.min(1, shown.translator.value)) : 0

    enabled: shown.available
    opacity: enabled ? 1.0 : 0.35
    height: 20
    color: Velk.getColorProperty("/Scheme/Background").color

    Binder { id: shown; path: bar.path }
    Binder { id: seek; path: bar.seekPath }

    Rectangle {
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: parent.width * bar.position
        color: bar.accent
        opacity: 0.6
    }
    Rectangle {
        x: parent.width * bar.position - 1
        width: 2
        height: parent.height
        color: Velk.getColorProperty("/Scheme/Highlight").color
    }

    MouseArea {
        anchors.fill: parent
        enabled: seek.available
        hoverEnabled: true
        onEntered: Velk.toolTip = qsTr("Click to seek")
        onClicked: seek.translator.value = Math.max(0, Math.min(1, mouse.x / width))
    }
}
