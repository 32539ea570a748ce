#pragma once
// What the engine object asks of the VST manager node (plug-in scan, cache and plug-in hosts): only
// that it may start its work once the engine's start-up has completed.
//
// Threads: engine thread.

#include "common/state/RefCounted.h"

class VstManagerControlInterface : public virtual ilx::refcounted {
public:
  /// Sets the started flag: the engine's start-up has completed.
  virtual void setStarted(bool started) = 0;
};
