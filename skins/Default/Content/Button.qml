import QtQuick 2.0
import Velk 1.0

// A button on one engine state. mode "toggle" flips the state at each click, "hold" keeps it on
// while the mouse is down, "press" switches it on at each click (the engine turns triggers off),
// "select" sets the list entry selectIndex, "action" only emits activated (the state just has to
// exist). The lamp shows ledPath's state when given.
ScalableRectangle {
    id: button
    property string path
    property string ledPath: ""
    property string mode: "toggle"
    property int selectIndex: 0
    property string label
    signal activated()
    property color onColor: scheme("Button/DownState")

    readonly property bool lit: ledPath !== "" ? (led.available && led.translator.state)
                                              : (state_.available && mode !== "action" && (mode === "select"
                                                  ? state_.translator.index === selectIndex
                                                  : state_.translator.state))

    function scheme(name) {
        return Velk.getColorProperty("/Scheme/" + name).color
    }

    toolTip: label
    enabled: state_.usable
    opacity: enabled ? 1.0 : 0.35
    width: 64
    height: 28
    radius: 3
    color: lit ? onColor : area.containsMouse ? scheme("Button/HoverState") : scheme("Button/UpState")
    border.color: scheme("Button/Border")

    Binder { id: state_; path: button.path }
    Binder { id: led; path: button.ledPath }

    ScalableText {
        anchors.centerIn: parent
        text: button.label
        textFormat: ScalableText.PlainText
        color: button.lit ? button.scheme("Background") : button.scheme("Highlight")
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/Button").font
    }

    DeclarativeMouseAndWheelArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onPressed: {
            if (button.mode === "hold")
                state_.translator.state = true
        }
        onReleased: {
            if (button.mode === "hold")
                state_.translator.state = false
        }
        onCanceled: {
            if (button.mode === "hold")
                state_.translator.state = false
        }
        onClicked: {
            if (button.mode === "toggle")
                state_.translator.state = !state_.translator.state
            else if (button.mode === "press")
                state_.translator.state = true
            else if (button.mode === "select")
                state_.translator.index = button.selectIndex
            else if (button.mode === "action")
                button.activated()
        }
    }
}
