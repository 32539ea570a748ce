import QtQuick 2.0
import Velk 1.0

// A deck's time (an engine time state "hh:mm:ss:cc") as minutes, seconds and tenths ("3:07.4"),
// short enough to sit beside the deck's position bar; sign goes before it (the remaining time's "-").
Readout {
    id: time
    property string sign: ""

    function shortTime(text) {
        var fields = text.split(":")
        if (fields.length !== 4)
            return text
        var minutes = parseInt(fields[0], 10) * 60 + parseInt(fields[1], 10)
        return time.sign + minutes + ":" + fields[2] + "." + fields[3].charAt(0)
    }

    text: stateText !== "" ? shortTime(stateText) : placeholder
}
