import QtQuick 2.0
import Velk 1.0

// The samplers side by side, as many as the sampler rack holds, and the buttons that load and save
// the sample set (every sampler's sample and settings). The rack also lists states of its own among
// its children, which get no slot.
Row {
    id: samplers
    spacing: 4
    readonly property real setWidth: 80 + spacing
    readonly property string sampleSets: qsTr("Sample sets") + " (*.ssb)"

    function isSampler(name) {
        return /^Sampler[0-9]+$/.test(name)
    }

    Repeater {
        id: slots
        property int samplerCount: 0

        // The repeater tells its items' arrival and departure, not its model's content.
        function recount(leaving) {
            var count = 0
            for (var row = 0; row < slots.count; ++row) {
                var each = slots.itemAt(row)
                count += each !== null && each !== leaving && each.isSampler ? 1 : 0
            }
            samplerCount = count
        }

        model: VelkChildListPropertyModel { stateProperty: Velk.getProperty("/Engine/Samplers/children") }
        onItemAdded: recount(null)
        onItemRemoved: recount(item)

        Loader {
            readonly property bool isSampler: samplers.isSampler(model.display)
            active: isSampler
            visible: isSampler
            width: (samplers.width - samplers.setWidth - (slots.samplerCount - 1) * samplers.spacing) / Math.max(1, slots.samplerCount)
            height: samplers.height
            sourceComponent: SamplerSlot {
                number: parseInt(model.display.substring("Sampler".length))
                path: "/Engine/Samplers/" + model.display + "/"
            }
        }
    }

    Column {
        spacing: 2
        Button {
            objectName: "SampleSet.Load"
            width: 80
            height: (samplers.height - 2) / 2
            label: qsTr("Load set")
            toolTip: qsTr("Load a sample set into the samplers")
            path: "/Engine/Samplers/LoadBank"
            mode: "action"
            onActivated: Velk.setOpenFileName("/Engine/Samplers/LoadBank", samplers.sampleSets, "")
        }
        Button {
            objectName: "SampleSet.Save"
            width: 80
            height: (samplers.height - 2) / 2
            label: qsTr("Save set")
            toolTip: qsTr("Save the samplers' samples and settings as a sample set")
            path: "/Engine/Samplers/SaveBank"
            mode: "action"
            onActivated: Velk.setSaveFileName("/Engine/Samplers/SaveBank", samplers.sampleSets, "")
        }
    }
}
