import QtQuick 2.0
import Velk 1.0

// The samplers side by side, as many as the sampler rack holds. The rack also lists a state of its
// own among its children (the samples' folder), which gets no slot.
Row {
    id: samplers
    spacing: 4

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
            width: (samplers.width - (slots.samplerCount - 1) * samplers.spacing) / Math.max(1, slots.samplerCount)
            height: samplers.height
            sourceComponent: SamplerSlot {
                number: parseInt(model.display.substring("Sampler".length))
                path: "/Engine/Samplers/" + model.display + "/"
            }
        }
    }
}
