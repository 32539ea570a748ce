#pragma once

namespace Velk {

// What the hosted plug-in asks of the program's windows: the plug-in window (its learn prompt,
// generic editor and size) and the dialog shown while the engine is silent. Called on the main
// thread only; requests that arise on the exchange thread are posted there first.
class PluginUi {
public:
  virtual ~PluginUi() = default;

  virtual void updateLearnPrompt() = 0;
  virtual void parameterChanged(int index) = 0;
  virtual void resizeEditor(int width, int height) = 0;
  virtual void setWindowShown(bool shown) = 0;
  virtual bool isWindowShown() const = 0;
  // Runs the wait dialog; true for "Wait", false for "Quit VST Plugin".
  virtual bool showWaitDialog() = 0;
  // Closes the wait dialog when it is open.
  virtual void acceptWaitDialog() = 0;
};

}  // namespace Velk
