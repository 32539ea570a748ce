import QtQuick 2.0

// The main skin until the skin's own items exist: a title bar that moves the frameless window, a
// close button that asks the engine to quit, and the four deck panels.
Rectangle {
    id: root
    color: "#131317"
    width: 1272
    height: 792

    property var quit: Velk.getProperty("/Engine/Quit")

    Component.onCompleted: Velk.closeAndRemoveSplashScreen()

    Rectangle {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 32
        color: "#31302B"

        Text {
            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
            text: "Velk"
            color: "#DFEDED"
            font { family: "DejaVu Sans Condensed"; pixelSize: 16; bold: true }
        }

        MouseArea {
            id: dragArea
            property string toolTip: qsTr("Drag to move the window")
            property point pressedAt
            anchors.fill: parent
            onPressed: pressedAt = Qt.point(mouse.x, mouse.y)
            onPositionChanged: Widget.moveWidget(pressedAt.x - mouse.x, pressedAt.y - mouse.y)
        }

        Rectangle {
            id: closeButton
            property string toolTip: qsTr("Quit Velk")
            anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
            width: 40
            color: closeArea.containsMouse ? "#C9252C" : "#474747"

            Text {
                anchors.centerIn: parent
                text: "\u00d7"
                color: "#DFEDED"
                font { family: "DejaVu Sans Condensed"; pixelSize: 20 }
            }

            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    if (root.quit && root.quit.translator)
                        root.quit.translator.state = true
                }
            }
        }
    }

    Grid {
        id: decks
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom; topMargin: 4 }
        columns: 2
        spacing: 4

        Repeater {
            model: [
                { name: "Deck A", color: "#EFB03D" },
                { name: "Deck B", color: "#F68622" },
                { name: "Deck C", color: "#006FBA" },
                { name: "Deck D", color: "#009FD1" }
            ]

            Rectangle {
                objectName: modelData.name
                property string toolTip: modelData.name
                width: (decks.width - decks.spacing) / 2
                height: (decks.height - decks.spacing) / 2
                color: modelData.color

                Text {
                    anchors { left: parent.left; top: parent.top; margins: 8 }
                    text: modelData.name
                    color: "#131317"
                    font { family: "DejaVu Sans Condensed"; pixelSize: 18; bold: true }
                }
            }
        }
    }
}
