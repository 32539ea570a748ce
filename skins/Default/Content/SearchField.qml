import QtQuick 2.0
import Velk 1.0

// The song list's search: each key typed narrows the list at once, Escape shows every song again.
// While the field has the focus it takes the typed keys; the engine's keyboard mapping gets them
// again once the DJ clicks elsewhere.
ScalableRectangle {
    id: search
    toolTip: qsTr("Search the song list: type to narrow it, Escape to show every song")
    color: Velk.getColorProperty("/Scheme/Background").color
    border.color: field.activeFocus ? Velk.getColorProperty("/Scheme/Highlight").color
                                    : Velk.getColorProperty("/Scheme/Border").color
    radius: 2
    enabled: term.usable
    opacity: enabled ? 1.0 : 0.35

    Binder { id: term; path: "/Engine/Browser/SearchTerm" }
    // The engine empties the term too (a reset of the search): the field shows what it holds.
    readonly property string held: term.available ? term.translator.string : ""
    onHeldChanged: {
        if (field.text !== held)
            field.text = held
    }

    ScalableText {
        anchors { left: field.left; right: field.right; verticalCenter: parent.verticalCenter }
        visible: field.text === "" && !field.activeFocus
        text: qsTr("Search")
        color: Velk.getColorProperty("/Scheme/Border").color
        font: field.font
    }

    TextInput {
        id: field
        objectName: "Browser.Search"
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 6 }
        clip: true
        selectByMouse: true
        color: Velk.getColorProperty("/Scheme/Highlight").color
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/Song").font
        onTextChanged: {
            if (term.usable && term.translator.string !== text)
                term.translator.string = text
        }
        Keys.onEscapePressed: text = ""
    }
}
