#pragma once
// The set-up of the browser benchmarks: a user data folder of the benchmark's own, which the
// benchmark fills with a "Velk.db" and files first, and then the browser controller over it, as the
// panel makes it (its script root over a state map whose database path names the folder), in a
// shown window.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "app/browser/VelkBrowserController.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/StringTranslator.h"
#include "fakes/FakePanelServices.h"

class BrowserBenchSetup {
public:
  BrowserBenchSetup() = default;
  BrowserBenchSetup(const BrowserBenchSetup&) = delete;
  BrowserBenchSetup& operator=(const BrowserBenchSetup&) = delete;
  // The controller goes first: it is a child of the window and uses the script root.
  ~BrowserBenchSetup() { controller.reset(); }

  /// Whether the user data folder could be made.
  bool folderMade() const { return _dir.isValid(); }
  QString folder() const { return _dir.path(); }
  QString path(const QString& name) const { return _dir.filePath(name); }

  /// Makes the controller over the folder and shows it in a 900 × 600 window.
  void startBrowser() {
    _states = new StateMap(new TranslatorFactory, nullptr);
    _states->setPropertyState(_states->getProperty("/Engine/Locations/DatabasePath"),
                              StringTranslator::createInitialState(_dir.path().toUtf8()));
    _root = std::make_unique<VelkScriptRoot>(_states.get(), &_services, nullptr);
    controller = std::make_unique<VelkBrowserController>(_root.get(), nullptr, _root.get(), &window);
    window.resize(900, 600);
    window.show();
    QCoreApplication::processEvents();
  }

  QWidget window;
  std::unique_ptr<VelkBrowserController> controller;

private:
  QTemporaryDir _dir;
  ilx::RefPtr<StateMap> _states;
  FakePanelServices _services;
  std::unique_ptr<VelkScriptRoot> _root;
};

/// The one library of the benchmark's runs, made at the first call and kept for the process's life
/// (its set-up takes longer than the runs); null, with the run marked skipped, when it could not
/// be made. Library has a bool valid.
template <class Library>
Library* sharedLibrary(benchmark::State& state) {
  static Library* made = new Library;
  if (!made->valid)
    state.SkipWithError("cannot make the library");
  return made->valid ? made : nullptr;
}
