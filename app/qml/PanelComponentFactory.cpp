/*
 * Builds the default parts: without a state map there is no list, while the writer is made even
 * without a panel, over null handlers.
 */
#include "app/qml/PanelComponentFactory.h"

#include "app/qml/SamplerList.h"
#include "app/qml/WaveformRequestWriter.h"
#include "app/shell/panel/PanelServices.h"

SamplerList* PanelComponentFactory::createSamplerList(StateMap* stateMap) {
  return stateMap ? new SamplerList(stateMap) : nullptr;
}

WaveformRequestWriter* PanelComponentFactory::createWaveformRequestWriter(PanelServices* panel) {
  return new WaveformRequestWriter(panel ? panel->messageHandlers() : nullptr);
}
