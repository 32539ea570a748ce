import QtQuick 2.0
import Velk 1.0

// A selector on one list state that shows all its entries: a click opens the list above the
// selector (the browser's widgets lie below it) and a click on an entry selects it; a click beside
// the list closes it. A wheel notch up selects the next entry, a notch down the one before. The
// empty entry (nothing chosen) shows the label, dimmed.
ScalableRectangle {
    id: choice
    property string path
    property string label
    property string hint: qsTr("click for the list, or turn the wheel")
    readonly property int count: binder.available ? binder.translator.entries.length : 0
    readonly property string current: binder.available ? binder.translator.string : ""
    readonly property real rowHeight: 18

    toolTip: (current !== "" ? label + ": " + current : label) + " \u2013 " + hint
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

    // The list lies on the window's topmost item, above every control, at the scale the selector
    // is drawn at.
    function open() {
        if (count === 0)
            return
        var surface = choice
        var scale = 1.0
        while (surface.parent) {
            scale *= surface.scale
            surface = surface.parent
        }
        var at = choice.mapToItem(surface, 0, 0)
        list.parent = surface
        list.scale = scale
        list.listX = at.x / scale
        list.listY = Math.max(0, at.y / scale - count * rowHeight - 2)
        list.visible = true
    }

    ScalableText {
        anchors.centerIn: parent
        width: parent.width - 6
        horizontalAlignment: ScalableText.AlignHCenter
        elide: ScalableText.ElideRight
        textFormat: ScalableText.PlainText
        text: choice.current !== "" ? choice.current : choice.label
        opacity: choice.current !== "" ? 1.0 : 0.6
        color: Velk.getColorProperty("/Scheme/Highlight").color
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/ComboBox").font
    }

    DeclarativeMouseAndWheelArea {
        anchors.fill: parent
        hoverEnabled: true
        onClicked: choice.open()
        onWheel: choice.step(delta > 0 ? 1 : delta < 0 ? -1 : 0)
    }

    // The open list: it covers the whole surface, so that a click beside the entries closes it.
    Item {
        id: list
        objectName: choice.objectName + ".List"
        property real listX
        property real listY
        visible: false
        z: 1000
        transformOrigin: Item.TopLeft
        width: parent ? parent.width / scale : 0
        height: parent ? parent.height / scale : 0

        DeclarativeMouseAndWheelArea {
            anchors.fill: parent
            onClicked: list.visible = false
        }

        ScalableRectangle {
            x: list.listX
            y: list.listY
            width: Math.max(choice.width, 140)
            height: choice.count * choice.rowHeight + 2
            color: Velk.getColorProperty("/Scheme/ComboBox/ListBackground").color
            border.color: Velk.getColorProperty("/Scheme/ComboBox/Border").color

            Column {
                anchors { fill: parent; margins: 1 }
                Repeater {
                    model: list.visible && binder.available ? binder.translator.entries : []
                    ScalableRectangle {
                        readonly property bool chosen: index === binder.translator.index
                        toolTip: modelData !== "" ? modelData : qsTr("None")
                        width: parent.width
                        height: choice.rowHeight
                        color: chosen || entryArea.containsMouse ? Velk.getColorProperty("/Scheme/ComboBox/Background").color
                                                                 : "transparent"
                        ScalableText {
                            anchors { left: parent.left; leftMargin: 6; right: parent.right; verticalCenter: parent.verticalCenter }
                            elide: ScalableText.ElideRight
                            textFormat: ScalableText.PlainText
                            text: modelData !== "" ? modelData : qsTr("None")
                            color: Velk.getColorProperty("/Scheme/ComboBox/Highlight").color
                            font: Velk.getPlatformFontProperty("/Scheme/Fonts/ComboBox").font
                        }
                        DeclarativeMouseAndWheelArea {
                            id: entryArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                binder.translator.index = index
                                list.visible = false
                            }
                        }
                    }
                }
            }
        }
    }
}
