/*
 * Creates both parts with plain new and keeps no pointer to them, so ownership passes to the
 * caller; a null panel still yields a writer, built on null handlers.
 */
#include "app/panel/PanelComponentFactory.h"

#include "app/panel/PanelServices.h"
#include "app/panel/SamplerList.h"
#include "app/panel/WaveformRequestWriter.h"

SamplerList* PanelComponentFactory::createSamplerList(StateMap* stateMap) {
  return stateMap ? new SamplerList(stateMap) : nullptr;
}

WaveformRequestWriter* PanelComponentFactory::createWaveformRequestWriter(PanelServices* panel) {
  return new WaveformRequestWriter(panel ? panel->messageHandlers() : nullptr);
}
