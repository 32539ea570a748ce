import QtQuick 2.0
import Velk 1.0

// Where the deck plays in its track (path, 0 to 1); a click seeks there through seekPath.
ScalableRectangle {
    id: bar
    property string path
    property string seekPath
    property color accent: Velk.getColorProperty("/Scheme/Highlight").color
    readonly property real position: shown.available ? Math.max(0, Math.min(1, shown.translator.value)) : 0

    toolTip: seek.available ? qsTr("Click to seek") : ""
    enabled: shown.available
    opacity: enabled ? 1.0 : 0.35
    height: 20
    color: Velk.getColorProperty("/Scheme/ProgressBar/Background").color

    Binder { id: shown; path: bar.path }
    Binder { id: seek; path: bar.seekPath }

    ScalableRectangle {
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: parent.width * bar.position
        color: bar.accent
        opacity: 0.6
    }
    ScalableRectangle {
        x: parent.width * bar.position - 1
        width: 2
        height: parent.height
        color: Velk.getColorProperty("/Scheme/ProgressBar/Progress").color
    }

    DeclarativeMouseAndWheelArea {
        anchors.fill: parent
        enabled: seek.available
        onClicked: seek.translator.value = Math.max(0, Math.min(1, mouse.x / width))
    }
}
