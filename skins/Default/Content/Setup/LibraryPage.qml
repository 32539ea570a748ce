import QtQuick 2.0
import Velk 1.0
import ".."

// The library: the music folder and the iTunes library file it reads, the analysis settings (the
// tempo range the analysis looks in, which a musical style sets and a change by hand makes
// "Custom"), and where the song database lives (shown, not changed here).
Item {
    id: page

    Column {
        anchors.fill: parent
        spacing: 10

        SetupLabel { heading: true; text: qsTr("Library") }
        SetupPath { objectName: "Setup.MusicPath"; path: "/Engine/Locations/MusicPath"; label: qsTr("Music folder") }
        SetupPath { objectName: "Setup.ITunesPath"; path: "/Engine/Locations/ITunesPath"; label: qsTr("iTunes library file"); folder: false; filter: qsTr("iTunes library") + " (*.xml)" }
        SetupPath { objectName: "Setup.DatabasePath"; path: "/Engine/Locations/DatabasePath"; label: qsTr("Database"); readOnly: true }

        SetupLabel { heading: true; text: qsTr("Analysis") }
        Grid {
            columns: 2
            columnSpacing: 12
            rowSpacing: 6
            SetupLabel { text: qsTr("Musical style") }
            Choice { path: "/Engine/Preferences/MusicalStyle"; width: 140; label: qsTr("The style the tempo analysis expects") }
            SetupLabel { text: qsTr("Tempo range (BPM)") }
            Row {
                spacing: 8
                SetupStepper {
                    id: lowLimit
                    objectName: "Setup.BPMLowLimit"
                    path: "/Engine/Preferences/BPMLowLimit"
                    label: qsTr("The lowest tempo the analysis finds")
                    highest: highLimit.value
                }
                SetupLabel { text: qsTr("to"); anchors.verticalCenter: parent.verticalCenter }
                SetupStepper {
                    id: highLimit
                    objectName: "Setup.BPMHighLimit"
                    path: "/Engine/Preferences/BPMHighLimit"
                    label: qsTr("The highest tempo the analysis finds")
                    lowest: lowLimit.value
                }
            }
            SetupLabel { text: qsTr("Auto gain") }
            Choice { path: "/Engine/Preferences/AutoGain"; width: 140; label: qsTr("The level auto gain brings a track to") }
            SetupLabel { text: qsTr("Search iTunes") }
            Button { path: "/Engine/Preferences/SearchITunes"; width: 140; label: qsTr("Search iTunes") }
        }
    }
}
