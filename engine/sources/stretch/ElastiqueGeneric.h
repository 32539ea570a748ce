#pragma once
// The face of a time-stretcher that renders a deck frame by frame at stretched positions: what the
// élastique reader drives. ElastiqueDirect is the one implementation.

#include <cstdint>

class ElastiqueGeneric {
public:
  /// Output sample rate of the deck; a change re-creates the stretcher.
  virtual void setSampleRate(double rate) = 0;
  /// Length of the track in stretched frames.
  virtual int32_t getLength() const = 0;
  /// Source frames per output frame, and how far the caller's position moved because of it.
  virtual void setStretchFactor(double factor, int32_t shift) = 0;
  virtual void setReverse(bool reverse) = 0;
  virtual void setScratching(bool scratching) = 0;
  virtual void reset() = 0;
  /// Renders the frame at the stretched position; returns 0 normal, 1 a small jump was seen, 2 no
  /// output for that frame (silence).
  virtual int32_t process(double position, double* left, double* right) = 0;
  /// The caller's position moves by frames without a jump.
  virtual void shiftPosition(int32_t frames) = 0;
  /// Pitch factor (1.0 none).
  virtual void setPitch(double pitch) = 0;
  virtual void release() = 0;
  virtual ~ElastiqueGeneric() = default;
};
