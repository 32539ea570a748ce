import QtQuick 2.0

// A question with one button per entry of ButtonTextList: the first accepts (1), the second
// rejects (0), any further one gives its position.
Rectangle {
    id: box
    width: 460
    height: 170
    color: "#131317"
    border.color: "#31302B"

    Component.onCompleted: Dialog.adjustSize(width, height)

    Text {
        id: headline
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
        text: Title
        color: "#EFB03D"
        font { family: "DejaVu Sans Condensed"; pixelSize: 18; bold: true }
    }

    Text {
        anchors { left: parent.left; right: parent.right; top: headline.bottom; margins: 14 }
        text: Message
        wrapMode: Text.WordWrap
        color: "#DFEDED"
        font { family: "DejaVu Sans Condensed"; pixelSize: 14 }
    }

    Row {
        anchors { right: parent.right; bottom: parent.bottom; margins: 14 }
        spacing: 8

        Repeater {
            model: ButtonTextList

            Rectangle {
                objectName: "button" + index
                width: 90
                height: 30
                color: buttonArea.containsMouse ? "#474747" : "#31302B"
                border.color: "#474747"

                Text {
                    anchors.centerIn: parent
                    text: modelData
                    color: "#DFEDED"
                    font { family: "DejaVu Sans Condensed"; pixelSize: 14 }
                }

                MouseArea {
                    id: buttonArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: Dialog.done(index === 0 ? 1 : (index === 1 ? 0 : index))
                }
            }
        }
    }
}
