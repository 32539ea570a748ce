import QtQuick 2.0
import Velk 1.0

// A deck's title. Dragged, it carries its deck; a file dropped on it loads on the deck, and another
// deck dropped on it makes this deck play the same track from the same place.
Item {
    id: title
    property int number: 1
    property alias text: caption.text
    property string toolTip: qsTr("Drag onto another deck to play this track there too; drop a file to load it")
    readonly property string prefix: "/Engine/Deck" + number + "/Deck/"

    Binder { id: trackName; path: title.prefix + "TrackName" }
    Binder { id: target; path: title.prefix + "DoubleInstanceTarget" }
    Binder { id: double_; path: title.prefix + "DoubleInstance" }

    ScalableText {
        id: caption
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        elide: ScalableText.ElideRight
        // Tags and file names come from outside: shown as text, never read as markup.
        textFormat: ScalableText.PlainText
        color: Velk.getColorProperty("/Scheme/Highlight").color
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/Song").font
    }

    DropZone {
        anchors.fill: parent
        onFileDropped: {
            if (trackName.usable)
                trackName.translator.string = fileName
        }
        onInstantDoubleDropped: {
            if (!target.usable || !double_.usable || sourceIndex === title.number - 1)
                return
            var letter = "ABCD".charAt(sourceIndex)
            var entries = target.translator.entries
            for (var each = 0; each < entries.length; ++each) {
                if (entries[each] === letter || entries[each] === "Deck " + letter) {
                    target.translator.index = each
                    double_.translator.state = true
                    return
                }
            }
        }
    }

    DragZone {
        anchors.fill: parent
        deckIndex: title.number - 1
        dragItem: caption
        allowDrag: trackName.available && trackName.translator.string !== ""
    }
}
