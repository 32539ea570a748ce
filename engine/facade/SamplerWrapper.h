#pragma once
// The facade's forwarder for one sampler: every call goes to the Device's sampler operation of the
// same meaning with the wrapper's sampler index. Texts come in as UTF-8.
//
// Threads: see EngineWrapper.

#include "engine/facade/DeviceForwarder.h"

class SamplerWrapper : public DeviceForwarder {
public:
  explicit SamplerWrapper(int sampler) : _sampler(sampler) {}

  int samplerIndex() const { return _sampler; }

  void startRecording(int mode);
  void stopRecording(int mode);
  void play();
  /// Stops the sampler and reports samplerEndReached.
  void stop();
  void setLoop(bool on);
  void load(const char* path);
  void setVolume(double volume);
  void setSpeed(double speed);
  void saveAs(const char* path);
  void rename(const char* name);
  /// An empty name clears it.
  void setSampleName(const char* name);
  void setRecordMode(int a, int b);

private:
  const int _sampler;
};
