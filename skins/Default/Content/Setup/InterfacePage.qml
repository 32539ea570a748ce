import QtQuick 2.0
import Velk 1.0
import ".."

// How Velk looks and behaves towards the DJ: tool tips, the question before a playing deck is
// loaded and the controllers the program sets up by itself; the skins and colour schemes found on
// disk and the languages Velk has translations for; and the program's own switches for the debug
// windows, the engine's log and the font tuner. The skin and the scheme change at once, the
// language and the switches when Velk starts next.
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

        SetupLabel { heading: true; text: qsTr("Look and language") }
        Row {
            spacing: 24
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Skin") }
                SetupList { objectName: "Setup.Skin"; path: "/GUI/SelectSkin"; rows: 5; width: 260; label: qsTr("The skins found in Velk's skins folder") }
            }
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Colour scheme") }
                SetupList { objectName: "Setup.Scheme"; path: "/GUI/SelectScheme"; rows: 5; width: 260; label: qsTr("The colour schemes of the skin") }
            }
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Language") }
                SetupList { id: languages; objectName: "Setup.Language"; path: "/GUI/SelectLanguage"; rows: 5; width: 260; label: qsTr("The languages Velk has translations for") }
                SetupLabel { visible: languages.count === 0; text: qsTr("No translations are installed") }
                SetupLabel { text: qsTr("Takes effect when Velk starts next") }
            }
        }

        SetupLabel { heading: true; text: qsTr("Program") }
        Grid {
            columns: 2
            columnSpacing: 12
            rowSpacing: 6
            SetupLabel { text: qsTr("Debug log windows") }
            Button { objectName: "Setup.ShowDebugWindows"; path: "/GUI/ShowDebugWindows"; width: 140; label: qsTr("Show"); toolTip: qsTr("Show the debug log windows from the next start") }
            SetupLabel { text: qsTr("Engine log file") }
            Button { objectName: "Setup.EngineDebugOutput"; path: "/GUI/EngineDebugOutput"; width: 140; label: qsTr("Write"); toolTip: qsTr("Write the engine's log file from the next start") }
            SetupLabel { text: qsTr("Font tuner") }
            Button { objectName: "Setup.ShowFontDialog"; path: "/GUI/ShowFontDialog"; width: 140; label: qsTr("Show"); toolTip: qsTr("Show the font tuner from the next start") }
        }
        SetupLabel { text: qsTr("These take effect when Velk starts next.") }
    }
}
