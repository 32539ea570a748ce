#pragma once
// Viterbi search over a trellis-coded symbol sequence (squared Euclidean branch metrics), the common
// part of the timecode's symbol decoders. A frame's symbols are data symbols followed by tail symbols
// that drive the state machine back to state 0; the search returns the best path's inputs as a code
// word, data symbol t's input bits at bits inputBits·t upwards (the survivor holds the earliest symbol
// highest, so the order is reversed when the word is formed), then each tail symbol's free bit. Every
// decode starts afresh from state 0. Heap only in the constructor.

#include <vector>

#include "engine/signalpath/timecode/TrellisCode.h"

class SymbolDecoder {
public:
  virtual ~SymbolDecoder() = default;

  /// Decodes symbolCount symbols (the last tailSymbols of them terminate the path); metricsOut and
  /// survivorsOut receive every state's final metric and survivor. metricsOut[0], the metric of the
  /// terminated path, is the frame's decode error.
  unsigned decode(const double* symbolsI, const double* symbolsQ, int symbolCount, int tailSymbols, double* metricsOut,
                  int* survivorsOut);
  int getStates() const { return _states; }
  /// Zeroes the metric, survivor and reached arrays.
  void clear();

protected:
  explicit SymbolDecoder(TrellisCode code);

  /// One tail step: tries the transitions that lead towards state 0, in the code's own order, with
  /// _tryTail.
  virtual void _tailStep(int step) = 0;
  /// Tries transition (state, input) in a tail step.
  void _tryTail(int state, int input);
  bool _reached(int state) const { return _reachedOld[state] != 0; }

  const int _states;

private:
  void _beginSymbol(double symbolI, double symbolQ);
  void _endSymbol();

  const TrellisCode _code;
  // Per symbol: metrics and survivors of the previous (old) and the current (new) step, the states
  // reached so far, and the branch metric of every point for the current symbol.
  std::vector<double> _metricOld, _metricNew;
  std::vector<unsigned> _survivorOld, _survivorNew;
  std::vector<char> _reachedOld, _reachedNew;
  std::vector<double> _branchMetric;
};

/// 8-PSK trellis code: 8 states with the set-partitioned constellation (one uncoded input bit, tail
/// symbols carry it), or 16 states with the natural constellation (tail symbols carry nothing).
class TcmDecoder8Psk : public SymbolDecoder {
public:
  explicit TcmDecoder8Psk(int states);

private:
  void _tailStep(int step) override;
};

/// Square 16-QAM trellis code with 16 states; one uncoded input bit, which tail symbols carry.
class TcmDecoder16Qam : public SymbolDecoder {
public:
  TcmDecoder16Qam();

private:
  void _tailStep(int step) override;
};

/// A 16-state code given by its tables (points, next states and points per transition); tail
/// symbols carry nothing.
class TrellisDecoder : public SymbolDecoder {
public:
  TrellisDecoder(int points, int states, int branches, const double* pointI, const double* pointQ, const int* pointOf,
                 const int* nextState);

private:
  void _tailStep(int step) override;
};
