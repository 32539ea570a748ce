#include "app/qml/PanelComponentFactory.h"

SamplerList* PanelComponentFactory::createSamplerList(StateMap*) {
  return nullptr;
}

WaveformRequestWriter* PanelComponentFactory::createWaveformRequestWriter(PanelServices*) {
  return nullptr;
}
