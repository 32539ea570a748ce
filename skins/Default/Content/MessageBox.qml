import QtQuick 2.0
import Velk 1.0

// A question with one button per entry of ButtonTextList: the first accepts (1), the second
// rejects (0), any further one gives its position. Colours and fonts are the scheme's.
ScalableRectangle {
    id: box
    width: 460
    height: 170
    color: scheme("MessageBox/Background")
    border.color: scheme("MessageBox/Border")

    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }

    Component.onCompleted: Dialog.adjustSize(width, height)

    ScalableText {
        id: headline
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
        text: Title
        textFormat: ScalableText.PlainText
        color: box.scheme("MessageBox/Headline")
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/Dialog/Headline").font
    }

    ScalableText {
        anchors { left: parent.left; right: parent.right; top: headline.bottom; margins: 14 }
        text: Message
        textFormat: ScalableText.PlainText
        wrapMode: ScalableText.WordWrap
        color: box.scheme("MessageBox/ContinuousText")
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/MessageBox/ContinuousText").font
    }

    Row {
        anchors { right: parent.right; bottom: parent.bottom; margins: 14 }
        spacing: 8

        Repeater {
            model: ButtonTextList

            ScalableRectangle {
                objectName: "button" + index
                width: 90
                height: 30
                radius: 3
                color: buttonArea.containsMouse ? box.scheme("Button/HoverState") : box.scheme("Button/UpState")
                border.color: box.scheme("Button/Border")

                ScalableText {
                    anchors.centerIn: parent
                    text: modelData
                    textFormat: ScalableText.PlainText
                    color: box.scheme("Highlight")
                    font: Velk.getPlatformFontProperty("/Scheme/Fonts/Button").font
                }

                DeclarativeMouseAndWheelArea {
                    id: buttonArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: Dialog.done(index === 0 ? 1 : (index === 1 ? 0 : index))
                }
            }
        }
    }
}
