#pragma once

namespace Velk {

// What the plug-in's watchdog asks of the program when the engine falls silent. Main thread.
class WaitUi {
public:
  virtual ~WaitUi() = default;

  // Runs the wait dialog; true for "Wait", false for "Quit VST Plugin".
  virtual bool showWaitDialog() = 0;
  // Closes the wait dialog as if "Wait" had been pressed, when it is open.
  virtual void acceptWaitDialog() = 0;
};

}  // namespace Velk
