#pragma once
// What a track analysis reports while it runs: the job thread turns it into the browser's
// analysis progress. Byte counts are 64-bit, since hours of decoded sound pass 4 GiB.
//
// Threads: called on the thread that runs the analysis.

#include <cstdint>

class IProgressWatcher {
public:
  virtual ~IProgressWatcher() = default;

  /// Once, before decoding starts: the decoded length in bytes.
  virtual void setTotal(int64_t totalBytes) = 0;
  /// After every chunk read: the decoded bytes consumed so far.
  virtual void setProgress(int64_t bytesDone) = 0;
  /// Once, when the whole file was analysed and its analysis file written; never after a stop or
  /// a failure.
  virtual void finished() = 0;
};
