import QtQuick 2.0
import Velk 1.0

// The decks' VST places side by side, after the button that scans the plug-in folders for the
// plug-ins the places offer; while a scan runs, the button shows how far it has come.
Row {
    id: row
    spacing: 4

    // Out of the row's way: a positioner spaces every visible item.
    Binder { id: progress; visible: false; path: "/Engine/VstManager/ScanProgress" }

    Button {
        objectName: "VstScan"
        readonly property real done: progress.available ? progress.translator.value : 1.0
        width: 64
        height: row.height
        label: done < 1.0 ? Math.floor(done * 100) + " %" : qsTr("Scan VST")
        toolTip: qsTr("Look for VST plug-ins in the plug-in folders")
        path: "/Engine/VstManager/ScanPlugins"
        mode: "press"
    }
    Repeater {
        model: 4
        VstPlace {
            number: index + 1
            width: (row.width - 64 - 4 * row.spacing) / 4
            height: row.height
        }
    }
}
