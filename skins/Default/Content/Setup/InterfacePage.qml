import QtQuick 2.0
import Velk 1.0
import ".."

// How Velk behaves towards the DJ: tool tips, the question before a playing deck is loaded, and the
// controllers the program sets up by itself.
Item {
    id: page

    Column {
        anchors.fill: parent
        spacing: 10

        SetupLabel { heading: true; text: qsTr("Interface") }
        Grid {
            columns: 2
            columnSpacing: 12
            rowSpacing: 6
            SetupLabel { text: qsTr("Tool tips") }
            Choice { path: "/Engine/Preferences/Tooltips"; width: 140; label: qsTr("How much the tool tips tell") }
            SetupLabel { text: qsTr("Warn before loading a playing deck") }
            Choice { path: "/Engine/Preferences/WarnDeckPlaying"; width: 140; label: qsTr("Whether loading a playing deck asks first") }
            SetupLabel { text: qsTr("Set up known controllers") }
            Button { path: "/Engine/Preferences/AutoSetupKnownDevices"; width: 140; label: qsTr("Automatically") }
        }
    }
}
