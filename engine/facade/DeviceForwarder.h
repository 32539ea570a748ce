#pragma once
// The part every facade forwarder shares: a weak link to the Device, read on every call, and the way
// to a deck's signal path. A forwarder whose link reads no Device (not bound yet, or the Device is
// gone) ignores its calls.
//
// Threads: bind runs on the engine thread before the audio drive uses the facade; the link is then
// only read, from any thread.

#include "common/state/RefCounted.h"

class Device;
class SignalPathInterface;

class DeviceForwarder {
public:
  /// Links the forwarder to the Device.
  void bind(Device* device);

protected:
  /// The Device, or null when there is none.
  Device* lockDevice() const;
  /// Deck index's signal path, or null without a Device. An index outside the Device's four signal
  /// paths is a programming error that stops the program.
  SignalPathInterface* lockSignalPath(int index) const;

private:
  ilx::WeakPtr<Device> _device;
};
