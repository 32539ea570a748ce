import QtQuick 2.0
import Velk 1.0
import ".."

// A path the engine holds, as plain text, with a button that changes it through the folder (or
// file) dialog when the path may change.
Row {
    id: line
    property string path
    property string label
    property bool folder: true
    property bool readOnly: false
    property string filter: ""
    spacing: 8

    Binder { id: binder; path: line.path }

    SetupLabel { width: 180; text: line.label; anchors.verticalCenter: parent.verticalCenter }
    ScalableRectangle {
        width: 620
        height: 28
        radius: 3
        color: Velk.getColorProperty("/Scheme/ComboBox/Background").color
        border.color: Velk.getColorProperty("/Scheme/ComboBox/Border").color
        ScalableText {
            anchors { left: parent.left; right: parent.right; margins: 8; verticalCenter: parent.verticalCenter }
            elide: ScalableText.ElideMiddle
            text: binder.available ? binder.translator.string : ""
            textFormat: ScalableText.PlainText
            color: Velk.getColorProperty("/Scheme/Highlight").color
            font { family: "DejaVu Sans Condensed"; pixelSize: 13 }
        }
    }
    SetupButton {
        visible: !line.readOnly
        enabled: binder.usable
        width: 110
        label: qsTr("Choose…")
        toolTip: qsTr("Choose the %1").arg(line.label)
        onActivated: {
            if (line.folder)
                Velk.setExistingDirectory(line.path, true, false, null)
            else
                Velk.setOpenFileName(line.path, line.filter, "")
        }
    }
}
