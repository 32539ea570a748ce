import QtQuick 2.0
import Velk 1.0

// A file dropped anywhere on a deck (a song dragged out of the browser's list, a file from a file
// manager) loads on it. Laid beneath the deck's controls: its title still takes dragged decks.
DropZone {
    id: drop
    property int number: 1

    Binder { id: trackName; path: "/Engine/Deck" + drop.number + "/Deck/TrackName" }

    onFileDropped: {
        if (trackName.usable)
            trackName.translator.string = fileName
    }
}
