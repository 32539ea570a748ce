#pragma once
// Where a state map hands each whole outgoing frame: the owner of the process's pipes implements it
// and decides which pipe carries the frame.

#include "common/state/RefCounted.h"

class PipeWriterInterface : public ilx::refcounted {
public:
  /// Carries one whole frame to the peer; the bytes must be sent or copied before returning,
  /// because the calling thread reuses its frame buffer for the next frame.
  virtual void write(const char* data, int size) = 0;
};
