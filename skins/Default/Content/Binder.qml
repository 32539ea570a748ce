import QtQuick 2.0

// The handle of one engine state, by path. A path the engine has not created leaves the translator
// null; once the engine had time to answer, that is told once in the panel log, and the control
// that uses this binder stays disabled instead of failing the skin.
Item {
    id: binder
    property string path
    readonly property var handle: path !== "" ? Velk.getProperty(path) : null
    readonly property var translator: handle ? handle.translator : null
    readonly property bool available: translator !== null && translator !== undefined
    // The engine may refuse changes for a while (recording before a file is named).
    readonly property bool usable: available && translator.editable !== false
    property bool warned: false

    Timer {
        interval: 5000
        running: binder.path !== "" && !binder.available && !binder.warned
        onTriggered: {
            binder.warned = true
            console.warn("Skin: the engine has no state " + binder.path + "; its control stays disabled")
        }
    }
}
