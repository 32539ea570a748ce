import QtQuick 2.0

// Shown while the engine starts: what it is doing now.
Rectangle {
    id: splash
    width: 420
    height: 180
    color: "#131317"
    border.color: "#31302B"

    property var progressInfo: Velk.getProperty("/Engine/StartupProgressInfo")

    Component.onCompleted: Dialog.adjustSize(width, height)

    Text {
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 40 }
        text: "Velk"
        color: "#EFB03D"
        font { family: "DejaVu Sans Condensed"; pixelSize: 40; bold: true }
    }

    Text {
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 }
        text: splash.progressInfo && splash.progressInfo.translator ? splash.progressInfo.translator.string : ""
        color: "#DFEDED"
        font { family: "DejaVu Sans Condensed"; pixelSize: 13 }
    }
}
