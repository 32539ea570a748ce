import QtQuick 2.0
import Velk 1.0

// Shown while the engine starts: what it is doing now, in the scheme's dialog colours.
ScalableRectangle {
    id: splash
    width: 420
    height: 180
    color: scheme("Dialog/Background")
    border.color: scheme("Dialog/Border")

    property var progressInfo: Velk.getProperty("/Engine/StartupProgressInfo")

    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }

    Component.onCompleted: Dialog.adjustSize(width, height)

    // The name in large letters: a size the scheme's fonts do not have.
    ScalableText {
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 40 }
        text: "Velk"
        color: splash.scheme("Dialog/Headline")
        font { family: "DejaVu Sans Condensed"; pixelSize: 40; bold: true }
    }

    ScalableText {
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 }
        text: splash.progressInfo && splash.progressInfo.translator ? splash.progressInfo.translator.string : ""
        textFormat: ScalableText.PlainText
        color: splash.scheme("Dialog/ContinuousText")
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/Dialog/ContinuousText").font
    }
}
