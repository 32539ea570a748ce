import QtQuick 2.0

// The main skin file the panel loads. Inside this folder the name "Velk" is this file's own type,
// which would hide the context object "Velk"; the skin's content therefore lives in Content/,
// where "Velk" is the context object.
Loader {
    source: "Content/Main.qml"
}
