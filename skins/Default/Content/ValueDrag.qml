import QtQuick 2.0

// The mouse handling of a knob or fader on a normalized value (0 to 1): a drag moves the value by
// its distance over travel pixels and stops at either end, a wheel notch moves it by wheelStep, a
// double click sets the translator's default value.
MouseArea {
    id: drag
    property var translator
    property bool vertical: true
    property real travel: 100
    property real wheelStep: 0.02
    property string toolTip
    property real _startValue: 0
    property real _startPosition: 0

    readonly property real shownValue: translator ? clamp(translator.value) : 0

    function clamp(value) {
        return Math.max(0, Math.min(1, value))
    }
    function _position(mouse) {
        return vertical ? -mouse.y : mouse.x
    }

    hoverEnabled: true
    onEntered: Velk.toolTip = toolTip
    // Changes made here reach the shown value only once the engine echoes them: each step reads the
    // translator's own value.
    onPressed: {
        _startValue = clamp(translator.value)
        _startPosition = _position(mouse)
    }
    onPositionChanged: {
        if (pressed)
            translator.value = clamp(_startValue + (_position(mouse) - _startPosition) / travel)
    }
    onDoubleClicked: translator.value = translator.defaultValue
    onWheel: translator.value = clamp(clamp(translator.value) + wheelStep * wheel.angleDelta.y / 120)
}
