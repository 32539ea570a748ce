import QtQuick 2.0
import Velk 1.0
import ".."

// The entries of one list state, one a row, the selected one lit: a click selects an entry, and so
// do Up and Down while the list has the keyboard focus. Entries are names from outside (devices,
// ports) and show as plain text. The list shows `rows` rows and scrolls when it holds more.
ScalableRectangle {
    id: list
    property string path
    property string label
    property int rows: 5
    readonly property real rowHeight: 24
    readonly property int selected: binder.available ? binder.translator.index : -1
    readonly property int count: binder.available ? binder.translator.entries.length : 0
    /// A choice of the DJ's, as it goes out to the engine.
    signal chosen(int index, string text)

    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }
    function select(index) {
        if (!binder.usable || index < 0 || index >= count || index === selected)
            return
        chosen(index, binder.translator.entries[index])
        binder.translator.index = index
    }

    toolTip: label
    enabled: binder.usable
    opacity: enabled ? 1.0 : 0.35
    width: 320
    height: rows * rowHeight + 2
    color: scheme("ComboBox/Background")
    border.color: activeFocus ? scheme("Highlight") : scheme("ComboBox/Border")

    Keys.onUpPressed: select(selected - 1)
    Keys.onDownPressed: select(selected + 1)

    Binder { id: binder; path: list.path }

    ListView {
        id: entries
        anchors { fill: parent; margins: 1 }
        clip: true
        currentIndex: list.selected
        model: VelkStringListPropertyModel { stateProperty: Velk.getProperty(list.path) }
        delegate: ScalableRectangle {
            width: entries.width
            height: list.rowHeight
            readonly property bool current: index === list.selected
            color: current ? list.scheme("Button/DownState") : rowArea.containsMouse ? list.scheme("Button/HoverState")
                                                                                   : "transparent"

            ScalableText {
                anchors { left: parent.left; leftMargin: 8; right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                elide: ScalableText.ElideRight
                text: model.display
                textFormat: ScalableText.PlainText
                color: parent.current ? list.scheme("Background") : list.scheme("Highlight")
                font { family: "DejaVu Sans Condensed"; pixelSize: 13 }
            }

            DeclarativeMouseAndWheelArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    list.forceActiveFocus()
                    list.select(index)
                }
            }
        }
    }
}
