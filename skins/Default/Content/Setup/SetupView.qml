import QtQuick 2.5
import Velk 1.0
import ".."

// The set-up view over the playing surface: a column of pages on the left (sound, controllers,
// timecode, library, interface) and the chosen page beside it, laid out at a design size and scaled
// to the window like the stage. Close (or Escape) goes back to the decks; learn asks the main
// window to let the DJ pick a control on the decks.
ScalableRectangle {
    id: view
    property string page: "Sound"
    readonly property var pages: ["Sound", "Controllers", "Timecode", "Library", "Interface"]
    readonly property var titles: [qsTr("Sound"), qsTr("Controllers"), qsTr("Timecode"), qsTr("Library"), qsTr("Interface")]
    signal closed()
    signal learnRequested()
    /// Ctrl+P anywhere in the window.
    signal toggled()

    color: scheme("Background")

    // While the view is open every key is the view's (lists, buttons, the target field), none
    // drives the decks.
    property int keyboardState: 0
    Component.onCompleted: keyboardState = Velk.createKeyboardState("All")
    Component.onDestruction: Velk.destroyKeyboardState(keyboardState)
    onVisibleChanged: {
        if (keyboardState === 0)
            return  // no keyboard handler (or not created yet): nothing to raise
        if (visible) {
            Velk.raiseKeyboardState(keyboardState)
            forceActiveFocus()
        } else {
            Velk.resetKeyboardState(keyboardState)
        }
    }
    // The window puts its default keyboard state on top each time it becomes active; while open,
    // the view takes its keys back, or they would go on to the decks. Without the state no window
    // tracks its activation, and there is nothing to take back.
    readonly property var windowActive: Velk.getProperty("/Engine/GuiWindowActiveState").translator
    Connections {
        target: view.windowActive || null
        function onToggled() {
            if (view.visible && view.keyboardState !== 0 && view.windowActive.state)
                Velk.raiseKeyboardState(view.keyboardState)
        }
    }

    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }
    function show(name) {
        if (pages.indexOf(name) >= 0)
            page = name
    }
    // Up and down walk the pages.
    function step(by) {
        page = pages[(pages.indexOf(page) + by + pages.length) % pages.length]
    }

    Shortcut { sequence: "Ctrl+P"; context: Qt.WindowShortcut; onActivated: view.toggled() }
    Shortcut { sequence: "Escape"; enabled: view.visible; onActivated: view.closed() }

    // The view lies over the decks: the pointer on its empty parts works no deck control beneath,
    // neither by a click nor by the wheel, and shows none of their tool tips.
    DeclarativeMouseAndWheelArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }

    Keys.onUpPressed: step(-1)
    Keys.onDownPressed: step(1)
    Keys.onTabPressed: step(1)
    Keys.onBacktabPressed: step(-1)

    Item {
        id: content
        readonly property real designWidth: 1272
        readonly property real designHeight: 760
        width: designWidth
        height: designHeight
        transformOrigin: Item.TopLeft
        scale: Math.min(view.width / designWidth, view.height / designHeight)
        x: (view.width - width * scale) / 2

        Column {
            id: tabs
            x: 12
            y: 12
            width: 170
            spacing: 6

            Repeater {
                model: view.pages.length
                ScalableRectangle {
                    objectName: "Setup." + view.pages[index]
                    readonly property bool current: view.page === view.pages[index]
                    toolTip: qsTr("Show the %1 settings").arg(view.titles[index])
                    width: tabs.width
                    height: 36
                    radius: 3
                    color: current ? view.scheme("Button/DownState")
                                   : tabArea.containsMouse ? view.scheme("Button/HoverState") : view.scheme("Button/UpState")
                    border.color: view.scheme("Button/Border")

                    ScalableText {
                        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                        text: view.titles[index]
                        textFormat: ScalableText.PlainText
                        color: parent.current ? view.scheme("Background") : view.scheme("Highlight")
                        font { family: "DejaVu Sans Condensed"; pixelSize: 15; bold: true }
                    }

                    DeclarativeMouseAndWheelArea {
                        id: tabArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: view.page = view.pages[index]
                    }
                }
            }
        }

        SetupButton {
            objectName: "Setup.Close"
            anchors { left: tabs.left; bottom: parent.bottom; bottomMargin: 12 }
            width: tabs.width
            label: qsTr("Back to the decks")
            toolTip: qsTr("Close the set-up (Escape)")
            onActivated: view.closed()
        }

        Item {
            id: pageArea
            x: tabs.x + tabs.width + 16
            y: 12
            width: content.width - x - 12
            height: content.height - 24

            SoundPage { anchors.fill: parent; visible: view.page === "Sound" }
            ControllersPage {
                anchors.fill: parent
                visible: view.page === "Controllers"
                onLearnRequested: view.learnRequested()
            }
            TimecodePage { anchors.fill: parent; visible: view.page === "Timecode" }
            LibraryPage { anchors.fill: parent; visible: view.page === "Library" }
            InterfacePage { anchors.fill: parent; visible: view.page === "Interface" }
        }
    }
}
