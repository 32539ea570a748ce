import QtQuick 2.0

// The main skin until the skin's own items exist: a title bar that moves the frameless window, a
// close button that asks the engine to quit, and the four deck panels, in the scheme's colours.
Rectangle {
    id: root
    color: scheme("Background")
    width: 1272
    height: 792

    property var quit: Velk.getProperty("/Engine/Quit")

    // A colour of the current scheme; the handle follows the scheme as it changes.
    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }

    Component.onCompleted: Velk.closeAndRemoveSplashScreen()

    Rectangle {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 32
        color: root.scheme("Border")

        Text {
            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
            text: "Velk"
            color: root.scheme("Highlight")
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
            color: closeArea.containsMouse ? root.scheme("Invalid") : root.scheme("Control")

            Text {
                anchors.centerIn: parent
                text: "\u00d7"
                color: root.scheme("Highlight")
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
                { name: "Deck A", scheme: "DeckA" },
                { name: "Deck B", scheme: "DeckB" },
                { name: "Deck C", scheme: "DeckC" },
                { name: "Deck D", scheme: "DeckD" }
            ]

            Rectangle {
                objectName: modelData.name
                property string toolTip: modelData.name
                width: (decks.width - decks.spacing) / 2
                height: (decks.height - decks.spacing) / 2
                color: root.scheme(modelData.scheme)

                Text {
                    anchors { left: parent.left; top: parent.top; margins: 8 }
                    text: modelData.name
                    color: root.scheme("Background")
                    font { family: "DejaVu Sans Condensed"; pixelSize: 18; bold: true }
                }
            }
        }
    }
}
