#pragma once
// The panel's end of a real ReWire port in a private runtime folder, with the engine's end played
// by the test: a plain state map of the engine's side that answers the panel's requests when
// pumped, and the panel's threaded state map over pipes 0 and 1.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "PipeLinkEnd.h"
#include "app/panel/ThreadedStateMap.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/transport/ReWireMessageHandler.h"
#include "support/ScopedEnvironment.h"

class PanelLink : public ::testing::Test {
protected:
  using LinkEnd = PipeLinkEnd;
  using EngineEnd = LinkEnd;
  // The panel's end also collects for its map thread.
  class PanelEnd : public LinkEnd, public ThreadedStateMap::DataProvider {
  public:
    void collect() override {
      for (int pipe = 0; pipe < 2; ++pipe) {
        manager->handler(pipe)->collectData();
        manager->handler(pipe)->messageHandler().parseIncoming();
      }
    }
  };

  void SetUp() override;
  void TearDown() override;

  /// Serves the engine's side once: reads what the panel sent and answers requests.
  void pumpEngine();
  /// Runs the GUI's event loop, and the engine's side unless told not to, until the condition
  /// holds; false after the time-out.
  bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000, bool serveEngine = true);
  /// Waits until the map thread has queued count changes.
  bool waitForQueued(int count, bool serveEngine = true) {
    return waitFor([&] { return panelMap->queuedChangeCount() >= count; }, 10000, serveEngine);
  }
  /// Every message the engine's side received on a pipe since the last call.
  QList<QByteArray> takeEngineMessages(int pipe);

  QTemporaryDir folder;
  std::unique_ptr<ScopedEnvironment> runtimeDir;
  std::unique_ptr<ScopedEnvironment> configDir;
  std::string portName;
  int32_t engineHandle = 0;
  int32_t panelHandle = 0;
  EngineEnd engineEnd;
  PanelEnd panelEnd;
  std::unique_ptr<Velk::ReWireMessageHandlerManager> engine;
  std::unique_ptr<Velk::ReWireMessageHandlerManager> panel;
  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> engineMap;
  ilx::RefPtr<ThreadedStateMap> panelMap;
};
