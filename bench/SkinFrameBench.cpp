// One frame of the Default skin's main window at 1280×800 with four decks playing: each frame the
// engine's side moves every deck's position, times and channel meter and the master and cue meters,
// as a set in progress does, and the view draws. The time is the view's own, from the start of the
// scene's synchronisation to the end of rendering (target under 8 ms on one core). Run it under
// xvfb-run; Qt Quick draws in software unless QT_QUICK_BACKEND says otherwise.

#include <benchmark/benchmark.h>

#include <QQuickWindow>
#include <cmath>
#include <string>
#include <vector>

#include "QuickBenchSupport.h"
#include "SkinWindowBench.h"
#include "app/shell/panel/RegisterQmlTypes.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TimeTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/FakePanelServices.h"

namespace {

State fraction(float value) {
  return NormalizedFloatTranslator::createInitialState(value, 0.0f, 0.0f, 1.0f, 0.0f, "%.2f");
}

void FourDecksPlaying(benchmark::State& state) {
  registerQmlTypes();
  ilx::RefPtr<StateMap> map(new StateMap(new TranslatorFactory, nullptr));
  map->setNotifiesTranslators(true);
  FakePanelServices services;
  services.skin = QString(VELK_SKINS_DIR) + "/Default";
  loadTextStateFile(services.skin + "/Schemes/Default.scheme", map.get(), QString());
  // What moves while a deck plays; the rest of the skin's states as the engine starts them.
  std::vector<Property*> positions, times, meters;
  for (int deck = 1; deck <= 4; ++deck) {
    const std::string prefix = "/Engine/Deck" + std::to_string(deck);
    map->getProperty((prefix + "/Deck/Play").c_str())
        ->setStateRaw(TwoStateTranslator::createInitialState(true, false, "Pause", "Play"));
    map->getProperty((prefix + "/Deck/TrackName").c_str())
        ->setStateRaw(StringTranslator::createInitialState("/music/Track " + QByteArray::number(deck) + ".wav"));
    map->getProperty((prefix + "/Mixer/Volume").c_str())->setStateRaw(fraction(1.0f));
    positions.push_back(map->getProperty((prefix + "/Deck/SongPosition").c_str()));
    positions.back()->setStateRaw(fraction(0.0f));
    for (const char* time : {"/Deck/ElapsedTime", "/Deck/RemainingTime"}) {
      times.push_back(map->getProperty((prefix + time).c_str()));
      times.back()->setStateRaw(TimeTranslator::createInitialState());
    }
    meters.push_back(map->getProperty((prefix + "/Mixer/VolumeMeter").c_str()));
  }
  for (const char* meter : {"/Engine/Master/MasterMeter", "/Engine/Master/CueMeter"})
    meters.push_back(map->getProperty(meter));
  for (Property* meter : meters)
    meter->setStateRaw(MeterTranslator::createInitialState());

  VelkScriptRoot root(map.get(), &services, nullptr);
  ResizeableWidget window;
  VelkDeclarativeView* view = SkinBench::showMainSkin(window, root, services.skin);
  if (!view) {
    state.SkipWithError("the skin did not load");
    return;
  }
  QQuickWindow* quick = view->quickWindow();
  QuickBench::FrameTimer frames(quick);
  if (!QuickBench::waitForFrame(quick)) {
    state.SkipWithError("the main window drew no frame");
    return;
  }

  int tick = 0;
  for (auto _ : state) {
    ++tick;
    for (size_t deck = 0; deck < positions.size(); ++deck)
      positions[deck]->translatorAs<NormalizedFloatTranslator>()->setValue(std::fmod(tick * 0.001f + deck * 0.2f, 1.0f),
                                                                           0, 0);
    for (size_t each = 0; each < times.size(); ++each)
      times[each]->translatorAs<TimeTranslator>()->setTime(0, uint8_t(tick / 600 % 60), uint8_t(tick / 10 % 60),
                                                           uint8_t(tick * 10 % 100));
    for (size_t each = 0; each < meters.size(); ++each)
      meters[each]->translatorAs<MeterTranslator>()->setValue(0.5f + 0.4f * std::sin(tick * 0.3f + each), 0, 0);
    if (!QuickBench::waitForFrame(quick)) {
      state.SkipWithError("no frame");
      return;
    }
    state.SetIterationTime(double(frames.lastNs()) / 1e9);
  }
}
BENCHMARK(FourDecksPlaying)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
