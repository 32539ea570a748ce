#pragma once

namespace Velk {

// What the hosted plug-in asks of its window: the learn prompt, the generic editor's sliders, the
// editor size and the visibility the engine wants. Called on the main thread only (requests that
// arise on the exchange thread are posted there first), but for isWindowShown.
class PluginUi {
public:
  virtual ~PluginUi() = default;

  virtual void updateLearnPrompt() = 0;
  virtual void parameterChanged(int index) = 0;
  virtual void resizeEditor(int width, int height) = 0;
  virtual void setWindowShown(bool shown) = 0;
  // Any thread: whether the window is on screen now. The exchange thread compares it with the
  // engine's wish on every cycle.
  virtual bool isWindowShown() const = 0;
};

}  // namespace Velk
