import QtQuick 2.0
import Velk 1.0

// The mouse handling of a knob or fader on a normalized value (0 to 1). While a button is held the
// cursor hides and stays put, so a drag never runs into the screen's edge: the pointer's movement
// along the axis (upwards or to the right is more) moves the value by its distance over travel
// pixels, stopping at either end. A wheel notch moves it by wheelStep, a double click sets the
// translator's default value.
CursorHidingMouseArea {
    id: drag
    property var translator
    property bool vertical: true
    property real travel: 200
    property real wheelStep: 0.02
    property real _startValue: 0
    // Half the pointer's movement since the press, as the area reports it.
    property real _moved: 0

    readonly property real shownValue: translator ? clamp(translator.value) : 0

    function clamp(value) {
        return Math.max(0, Math.min(1, value))
    }

    axis: vertical ? "YAxis" : "XAxis"
    hoverEnabled: true
    // Changes made here reach the translator's value only once the engine echoes them, so each step
    // sets the value from the press's value and the whole movement since.
    onPressed: {
        _startValue = clamp(translator.value)
        _moved = 0
    }
    onMoved: {
        _moved += distance
        translator.value = clamp(_startValue + 2 * _moved / travel)
    }
    onDoubleClicked: translator.value = translator.defaultValue
    // The area hears the wheel even while its control is greyed.
    onWheel: {
        if (drag.enabled && translator)
            translator.value = clamp(clamp(translator.value) + wheelStep * delta / 120)
    }
}
