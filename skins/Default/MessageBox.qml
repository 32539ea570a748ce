import QtQuick 2.0

// A question with its buttons; its content lives in Content/ (see Velk.qml).
Loader {
    source: "Content/MessageBox.qml"
}
