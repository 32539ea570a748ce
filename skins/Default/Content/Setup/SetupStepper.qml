import QtQuick 2.0
import Velk 1.0
import ".."

// A number of one ranged state, shown in its own units: minus and plus move it by `step`, and so
// does the wheel over the number, never past the state's range nor past `lowest` and `highest`
// (the other end of a range the page shows as two steppers).
Row {
    id: stepper
    property string path
    property string label
    property real step: 1
    property real lowest: -Infinity
    property real highest: Infinity
    readonly property real value: binder.available ? Math.round(binder.translator.unnormalized / step) * step : 0

    spacing: 4
    enabled: binder.usable
    opacity: enabled ? 1.0 : 0.35

    Binder { id: binder; path: stepper.path }

    function move(by) {
        if (!binder.usable || by === 0)
            return
        var translator = binder.translator
        var next = value + by * step
        next = Math.min(next, translator.maximum, highest)
        next = Math.max(next, translator.minimum, lowest)
        if (next !== value)
            translator.unnormalized = next
    }

    SetupButton {
        objectName: stepper.objectName + ".Down"
        width: 30
        label: "-"
        toolTip: qsTr("Lower: %1").arg(stepper.label)
        onActivated: stepper.move(-1)
    }
    ScalableRectangle {
        toolTip: stepper.label
        width: 70
        height: 30
        radius: 3
        color: Velk.getColorProperty("/Scheme/ComboBox/Background").color
        border.color: Velk.getColorProperty("/Scheme/ComboBox/Border").color

        ScalableText {
            objectName: stepper.objectName + ".Value"
            anchors.centerIn: parent
            text: binder.available ? binder.translator.string : ""
            textFormat: ScalableText.PlainText
            color: Velk.getColorProperty("/Scheme/Highlight").color
            font { family: "DejaVu Sans Condensed"; pixelSize: 13 }
        }
        DeclarativeMouseAndWheelArea {
            anchors.fill: parent
            onWheel: stepper.move(delta > 0 ? 1 : delta < 0 ? -1 : 0)
        }
    }
    SetupButton {
        objectName: stepper.objectName + ".Up"
        width: 30
        label: "+"
        toolTip: qsTr("Raise: %1").arg(stepper.label)
        onActivated: stepper.move(1)
    }
}
