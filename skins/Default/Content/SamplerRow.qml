import QtQuick 2.0
import Velk 1.0

// The samplers side by side, as many as the sampler rack holds.
Row {
    id: samplers
    spacing: 4

    Repeater {
        id: slots
        model: VelkChildListPropertyModel { stateProperty: Velk.getProperty("/Engine/Samplers/children") }
        SamplerSlot {
            number: index + 1
            path: "/Engine/Samplers/" + model.display + "/"
            width: (samplers.width - (slots.count - 1) * samplers.spacing) / Math.max(1, slots.count)
            height: samplers.height
        }
    }
}
