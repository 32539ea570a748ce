import QtQuick 2.0

// Shown while the engine starts; its content lives in Content/ (see Velk.qml).
Loader {
    source: "Content/Splash.qml"
}
