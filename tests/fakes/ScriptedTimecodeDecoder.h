#pragma once
// A timecode decoder that plays a table: each process call takes the next row (count, speed, quality,
// position, decode error); the last row repeats once the table is used up. The setters land in the
// CallLog under "decoder".
//
// Threads: the test fills `rows` while no block runs; process runs on the test's audio thread and
// allocates nothing unless `recordChunks` is set (then it appends each call's length to `chunks`).

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/signalpath/timecode/TimecodeDecoderInterface.h"
#include "fakes/CallLog.h"

class ScriptedTimecodeDecoder : public TimecodeDecoderInterface {
public:
  struct Row {
    int count = 1;
    double speed = 1.0;
    double quality = 1.0;
    double position = -1.0;
    double error = 0.0;
  };

  explicit ScriptedTimecodeDecoder(CallLog& log) : _log(log) {}

  void process(const float*, const float*, int frames, double* speedOut, double* qualityOut, double* positionOut,
               int* count) override {
    if (recordChunks)
      chunks.push_back(frames);
    calls.fetch_add(1);
    if (rows.empty()) {
      *count = 0;
      return;
    }
    const Row& row = rows[std::min(_next, rows.size() - 1)];
    ++_next;
    *count = std::min(*count, row.count);
    if (*count > 0) {
      *speedOut = row.speed;
      *qualityOut = row.quality;
      *positionOut = row.position;
    }
    _error.store(row.error);
  }
  double getDecodeError() const override { return _error.load(); }

  void setSampleRate(double hz) override { _setter("setSampleRate", hz); }
  void setThreshold(double decibels) override { _setter("setThreshold", decibels); }
  void setQualitySlope(double slope) override { _setter("setQualitySlope", slope); }
  void setEnabled(bool enabled) override { _setter("setEnabled", enabled); }
  void setGeneration(int generation) override { _setter("setGeneration", generation); }

  /// Plays rows from their first one again.
  void play(std::vector<Row> table) {
    rows = std::move(table);
    _next = 0;
  }

  std::vector<Row> rows;
  bool recordChunks = false;
  std::vector<int> chunks;
  std::atomic<int> calls{0};

private:
  template <class Value>
  void _setter(const char* name, Value value) {
    _log.record("decoder", name, value);
  }

  CallLog& _log;
  size_t _next = 0;
  std::atomic<double> _error{-1.0};
};
