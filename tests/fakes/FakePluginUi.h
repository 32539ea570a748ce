#pragma once
// A stand-in for the plug-in host's windows until they are built: records what the plug-in asked
// of them, and on which thread, and answers the wait dialog as told.

#include "vsthost/PluginUi.h"

#include <QThread>

#include <utility>
#include <vector>

class FakePluginUi : public Velk::PluginUi {
public:
  void updateLearnPrompt() override { _note(learnPromptUpdates); }
  void parameterChanged(int index) override {
    _note(ignored);
    changedParameters.push_back(index);
  }
  void resizeEditor(int width, int height) override {
    _note(ignored);
    editorSizes.emplace_back(width, height);
  }
  void setWindowShown(bool shown) override {
    _note(ignored);
    shownStates.push_back(shown);
  }
  bool isWindowShown() const override { return !shownStates.empty() && shownStates.back(); }
  bool showWaitDialog() override {
    _note(waitDialogs);
    return waitAnswer;
  }
  void acceptWaitDialog() override { _note(waitDialogAccepts); }

  int learnPromptUpdates = 0;
  int waitDialogs = 0;
  int waitDialogAccepts = 0;
  bool waitAnswer = true;
  std::vector<int> changedParameters;
  std::vector<std::pair<int, int>> editorSizes;
  std::vector<bool> shownStates;
  // Calls that came from a thread other than the one that made this object.
  int offThreadCalls = 0;

private:
  void _note(int& counter) {
    ++counter;
    if (QThread::currentThread() != _thread)
      ++offThreadCalls;
  }

  QThread* const _thread = QThread::currentThread();
  int ignored = 0;
};
