import QtQuick 2.5
import Velk 1.0
import ".."

// Learn mode over the decks: a click picks the control under the pointer (any control on an engine
// state) instead of working it, and the engine's learner then binds the next control the DJ moves on
// a controller to it, with the control's lamp as the controller's feedback where the controller's
// definition gives the control a lamp. A line at the top tells what happens and when the control is
// learned (with the controller's expression for it, when the engine gives one). Escape or Done ends
// learning.
Item {
    id: overlay
    /// The item whose controls are picked.
    property Item surface
    property string picked: ""
    property string pickedName: ""
    readonly property string learner: "/Engine/AssignmentLearner/"
    signal finished()

    Shortcut { sequence: "Escape"; enabled: overlay.visible; onActivated: overlay.end() }

    Binder { id: learnPath; path: overlay.learner + "LearnPath" }
    Binder { id: target; path: overlay.picked }

    // The learner empties its path once a controller's control was bound.
    readonly property bool waiting: picked !== "" && learnPath.available && learnPath.translator.string !== ""
    readonly property string learned: target.available && target.translator.learnedExpression !== undefined
                                      ? target.translator.learnedExpression : ""

    function end() {
        if (waiting)
            Velk.stopLearning()
        picked = ""
        finished()
    }

    // The deepest visible item under (x, y) of the surface that stands for an engine state.
    function controlAt(item, x, y) {
        for (var i = item.children.length - 1; i >= 0; --i) {
            var child = item.children[i]
            if (!child.visible || child.width <= 0 || child.height <= 0)
                continue
            var local = child.mapFromItem(overlay, x, y)
            if (local.x < 0 || local.y < 0 || local.x >= child.width || local.y >= child.height)
                continue
            var found = controlAt(child, x, y)
            if (found)
                return found
            if (typeof child.path === "string" && child.path !== "")
                return child
        }
        return null
    }

    DeclarativeMouseAndWheelArea {
        objectName: "LearnArea"
        anchors.fill: parent
        onClicked: {
            var control = overlay.controlAt(overlay.surface, mouse.x, mouse.y)
            if (!control)
                return
            overlay.picked = control.path
            overlay.pickedName = control.toolTip !== undefined && control.toolTip !== "" ? control.toolTip : control.path
            var lamp = control.ledPath !== undefined && control.ledPath !== "" ? control.ledPath : control.path
            Velk.learn(control.path, "", lamp, 0, 0)
        }
    }

    ScalableRectangle {
        objectName: "LearnLine"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 34
        color: Velk.getColorProperty("/Scheme/Button/FlashState").color

        ScalableText {
            objectName: "LearnText"
            anchors { left: parent.left; leftMargin: 12; right: done.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
            elide: ScalableText.ElideRight
            textFormat: ScalableText.PlainText
            color: Velk.getColorProperty("/Scheme/Background").color
            font { family: "DejaVu Sans Condensed"; pixelSize: 15; bold: true }
            text: overlay.picked === "" ? qsTr("Learn: click the control to assign")
                  : overlay.waiting ? qsTr("Learn %1: move the controller's control").arg(overlay.pickedName)
                  : overlay.learned !== "" && overlay.learned !== "Unassigned"
                    ? qsTr("%1 learned: %2. Click the next control, or Done.").arg(overlay.pickedName).arg(overlay.learned)
                    : qsTr("%1 learned. Click the next control, or Done.").arg(overlay.pickedName)
        }

        SetupButton {
            id: done
            objectName: "LearnDone"
            anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
            width: 90
            height: 26
            label: qsTr("Done")
            toolTip: qsTr("End learning (Escape)")
            onActivated: overlay.end()
        }
    }
}
