import QtQuick 2.0
import Velk 1.0
import ".."

// The sound card: the driver type and the device with the names the system offers, the sample rate
// and buffer size with the latency they give, where the master, the cue (headphone) mix and the
// samplers go out, and the load of the audio callback. A device that cannot be opened leaves the
// one before in place, and the page says so.
Item {
    id: page
    readonly property string node: "/Engine/AudioDeviceControl/"
    // The device or driver type the DJ asked for, until the engine answers with the one it runs.
    property string requested: ""
    property string requestedType: ""
    property string refusal: ""

    Binder { id: deviceType; path: page.node + "DeviceType" }
    Binder { id: device; path: page.node + "Device" }
    Binder { id: rate; path: page.node + "SampleRate" }
    Binder { id: size; path: page.node + "BufferSize" }
    Binder { id: cpu; path: page.node + "CPUUsage" }

    // The time one buffer takes to play, from the texts of the selected rate and size.
    readonly property string latency: {
        if (!rate.available || !size.available)
            return ""
        var hz = parseFloat(rate.translator.string)
        var frames = parseFloat(size.translator.string)
        return hz > 0 && frames > 0 ? qsTr("%1 ms latency").arg((1000 * frames / hz).toFixed(1)) : ""
    }

    Connections {
        target: device.translator
        ignoreUnknownSignals: true
        // Both the answer to a choice and a device change the engine makes alone arrive here.
        function onIndexChanged() { page.checkAnswer() }
        function onStringChanged() { page.checkAnswer() }
    }
    Connections {
        target: deviceType.translator
        ignoreUnknownSignals: true
        function onIndexChanged() { page.checkAnswer() }
        function onStringChanged() { page.checkAnswer() }
    }
    // The engine echoes the choice first and, when the device refuses to open, goes back to the
    // one it runs; a device still running after a while was taken.
    function checkAnswer() {
        if (!device.available)
            return
        var running = device.translator.string
        var refused = ""
        if (requested !== "" && running !== requested)
            refused = requested
        else if (requestedType !== "" && deviceType.available && deviceType.translator.string !== requestedType)
            refused = requestedType
        if (refused !== "") {
            refusal = qsTr("\"%1\" could not be opened; Velk keeps playing through \"%2\".").arg(refused).arg(running)
            requested = ""
            requestedType = ""
        }
    }
    Timer {
        id: answerWait
        interval: 10000
        onTriggered: {
            page.requested = ""
            page.requestedType = ""
        }
    }

    Column {
        anchors.fill: parent
        spacing: 8

        SetupLabel { heading: true; text: qsTr("Sound card") }
        Row {
            spacing: 24
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Driver type") }
                SetupList {
                    objectName: "Setup.DeviceType"
                    path: page.node + "DeviceType"
                    rows: 4
                    width: 200
                    label: qsTr("Driver type")
                    onChosen: {
                        page.refusal = ""
                        page.requestedType = text
                        answerWait.restart()
                    }
                }
            }
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Device") }
                SetupList {
                    id: deviceList
                    objectName: "Setup.Device"
                    path: page.node + "Device"
                    rows: 4
                    width: 420
                    label: qsTr("The sound card Velk plays through")
                    onChosen: {
                        page.refusal = ""
                        page.requested = text
                        answerWait.restart()
                    }
                }
            }
        }
        ScalableText {
            objectName: "Setup.SoundMessage"
            width: parent.width
            visible: page.refusal !== ""
            text: page.refusal
            textFormat: ScalableText.PlainText
            wrapMode: ScalableText.WordWrap
            color: Velk.getColorProperty("/Scheme/Invalid").color
            font { family: "DejaVu Sans Condensed"; pixelSize: 14; bold: true }
        }
        Row {
            spacing: 24
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Sample rate") }
                SetupList { objectName: "Setup.SampleRate"; path: page.node + "SampleRate"; rows: 4; width: 200; label: qsTr("Sample rate") }
            }
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Buffer size") }
                SetupList { objectName: "Setup.BufferSize"; path: page.node + "BufferSize"; rows: 4; width: 200; label: qsTr("Buffer size in frames") }
            }
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Latency") }
                SetupLabel { objectName: "Setup.Latency"; text: page.latency }
                SetupLabel { text: qsTr("Audio load") }
                SetupLabel { objectName: "Setup.CPU"; text: cpu.available ? cpu.translator.string : "" }
            }
        }

        SetupLabel { heading: true; text: qsTr("Outputs") }
        Row {
            spacing: 24
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Master") }
                SetupList { objectName: "Setup.MasterOutput"; path: page.node + "MasterOutput"; width: 300; label: qsTr("The output pair of the master mix") }
            }
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Cue (headphones)") }
                SetupList { objectName: "Setup.CueOutput"; path: page.node + "CueOutput"; width: 300; label: qsTr("The output pair of the cue mix") }
            }
            Column {
                spacing: 4
                SetupLabel { text: qsTr("Samplers") }
                SetupList { objectName: "Setup.SamplerOutput"; path: page.node + "SamplerOutput"; width: 300; label: qsTr("The output pair of the samplers") }
            }
        }
    }
}
