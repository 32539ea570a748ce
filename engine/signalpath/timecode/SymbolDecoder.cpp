/*
 * Finds the cheapest path through a trellis for one frame of received points and turns its inputs
 * into a code word. decode starts at state 0, then takes each symbol through _beginSymbol, the
 * transitions of the reached states, and _endSymbol, which makes the new arrays the old ones. Tail
 * symbols go the same way, except that the derived class picks the transitions in _tailStep and
 * hands them to _tryTail. Each state's inputs are shifted into one unsigned survivor, so a frame's
 * input bits must fit into that.
 */
#include "engine/signalpath/timecode/SymbolDecoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kUnreached = 1e20;

// Reverses the lowest bits of value: reversed(3, 3) turns 011 into 110, which is 6.
int reversed(int value, int bits) {
  int r = 0;
  for (int k = 0; k < bits; ++k)
    r = (r << 1) | ((value >> k) & 1);
  return r;
}

// Rounds down: 4 gives 2 and so does 5; 1 and anything below give 0.
int log2Of(int value) {
  int bits = 0;
  while ((1 << (bits + 1)) <= value)
    ++bits;
  return bits;
}

}  // namespace

// _branchMetric is sized from _code and not from the parameter, whose vectors have been moved away
// by then.
SymbolDecoder::SymbolDecoder(TrellisCode code)
    : _states(code.states),
      _code(std::move(code)),
      _metricOld(_states),
      _metricNew(_states),
      _survivorOld(_states),
      _survivorNew(_states),
      _reachedOld(_states),
      _reachedNew(_states),
      _branchMetric(_code.pointI.size()) {}

void SymbolDecoder::clear() {
  std::fill(_metricOld.begin(), _metricOld.end(), 0.0);
  std::fill(_metricNew.begin(), _metricNew.end(), 0.0);
  std::fill(_survivorOld.begin(), _survivorOld.end(), 0u);
  std::fill(_survivorNew.begin(), _survivorNew.end(), 0u);
  std::fill(_reachedOld.begin(), _reachedOld.end(), 0);
  std::fill(_reachedNew.begin(), _reachedNew.end(), 0);
}

void SymbolDecoder::_beginSymbol(double symbolI, double symbolQ) {
  for (size_t p = 0; p < _code.pointI.size(); ++p) {
    const double di = symbolI - _code.pointI[p];
    const double dq = symbolQ - _code.pointQ[p];
    _branchMetric[p] = di * di + dq * dq;
  }
  // Survivors need no reset: a path is extended only from a state that is marked as reached.
  std::fill(_metricNew.begin(), _metricNew.end(), kUnreached);
  std::fill(_reachedNew.begin(), _reachedNew.end(), 0);
}

void SymbolDecoder::_endSymbol() {
  std::swap(_metricOld, _metricNew);
  std::swap(_survivorOld, _survivorNew);
  std::swap(_reachedOld, _reachedNew);
}

void SymbolDecoder::_tryTail(int state, int input) {
  if (!_reached(state))
    return;
  const int t = _code.branches * state + input;
  const int next = _code.nextState[t];
  const double candidate = _metricOld[state] + _branchMetric[_code.pointOf[t]];
  // Strictly smaller: on ties the transition tried first stays.
  if (candidate < _metricNew[next]) {
    _metricNew[next] = candidate;
    // The shift must match tailBits in decode: one free bit per tail symbol, or inputBits zeros
    // when the tail carries nothing.
    const int shift = _code.tailFreeBits ? 1 : _code.inputBits;
    _survivorNew[next] = (_survivorOld[state] << shift) | (_code.tailFreeBits ? static_cast<unsigned>(input & 1) : 0u);
    _reachedNew[next] = 1;
  }
}

unsigned SymbolDecoder::decode(const double* symbolsI, const double* symbolsQ, int symbolCount, int tailSymbols,
                               double* metricsOut, int* survivorsOut) {
  clear();
  std::fill(_metricOld.begin(), _metricOld.end(), kUnreached);
  _metricOld[0] = 0.0;
  _reachedOld[0] = 1;
  const int dataSymbols = symbolCount - tailSymbols;
  for (int t = 0; t < dataSymbols; ++t) {
    _beginSymbol(symbolsI[t], symbolsQ[t]);
    for (int s = 0; s < _states; ++s) {
      if (!_reached(s))
        continue;
      for (int u = 0; u < _code.branches; ++u) {
        const int transition = _code.branches * s + u;
        const int next = _code.nextState[transition];
        const double candidate = _metricOld[s] + _branchMetric[_code.pointOf[transition]];
        if (candidate < _metricNew[next]) {
          _metricNew[next] = candidate;
          _survivorNew[next] = (_survivorOld[s] << _code.inputBits) | static_cast<unsigned>(u);
          _reachedNew[next] = 1;
        }
      }
    }
    _endSymbol();
  }
  for (int k = 0; k < tailSymbols && dataSymbols > 0; ++k) {
    _beginSymbol(symbolsI[dataSymbols + k], symbolsQ[dataSymbols + k]);
    _tailStep(k);
    _endSymbol();
  }

  int best = 0;
  double bestMetric = kUnreached;
  for (int s = 0; s < _states; ++s) {
    metricsOut[s] = _metricOld[s];
    survivorsOut[s] = static_cast<int>(_survivorOld[s]);
    // A tie keeps the lowest state. Symbols that are not numbers fail every comparison, so no
    // state is reached and all metrics end at 1e20.
    if (_metricOld[s] < bestMetric) {
      bestMetric = _metricOld[s];
      best = s;
    }
  }
  if (dataSymbols <= 0)
    return 0;

  // The survivor holds the earliest symbol in its highest bits; the word wants symbol t at bit
  // inputBits·t, then the tail symbols' free bits.
  const unsigned survivor = _survivorOld[best];
  const int tailBits = _code.tailFreeBits ? tailSymbols : _code.inputBits * tailSymbols;
  const unsigned inputMask = (1u << _code.inputBits) - 1u;
  unsigned word = 0;
  for (int t = 0; t < dataSymbols; ++t) {
    // With inputBits 2, three data symbols and two free tail bits, symbol 0 sits at bits 6 and 7
    // of the survivor and moves to bits 0 and 1.
    const unsigned input = (survivor >> (tailBits + _code.inputBits * (dataSymbols - 1 - t))) & inputMask;
    word |= input << (_code.inputBits * t);
  }
  if (_code.tailFreeBits) {
    for (int k = 0; k < tailSymbols; ++k)
      word |= ((survivor >> (tailSymbols - 1 - k)) & 1u) << (_code.inputBits * dataSymbols + k);
  }
  return word;
}

// ---- the three decoders ----------------------------------------------------------------------------------

TcmDecoder8Psk::TcmDecoder8Psk(int states)
    : SymbolDecoder(states == 8 ? TrellisCode::psk8States() : TrellisCode::psk16States()) {}

// The candidates shrink as the tail goes on: with 8 states, step 0 tries all of them, step 1
// states 0, 4, 2, 6, step 2 states 0 and 4, step 3 state 0 alone. The order counts, because
// _tryTail keeps the first of two equal candidates.
void TcmDecoder8Psk::_tailStep(int step) {
  if (_states == 8) {
    // Candidate c: previous state = 3-bit reversal of c >> 1, free bit = c & 1.
    for (int c = 0; c < (16 >> step); ++c)
      _tryTail(reversed(c >> 1, 3), c & 1);
  } else {
    // Two bits fall away per step: 16 states, then 0, 8, 4, 12, then state 0 alone; a fourth step
    // would try nothing.
    for (int c = 0; c < (16 >> (2 * step)); ++c)
      _tryTail(reversed(c, 4), 0);
  }
}

TcmDecoder16Qam::TcmDecoder16Qam() : SymbolDecoder(TrellisCode::qam16States()) {}

void TcmDecoder16Qam::_tailStep(int) {
  for (int s = 0; s < _states; ++s) {
    _tryTail(s, 0);
    _tryTail(s, 1);
  }
}

// ---- table-driven ------------------------------------------------------------------------------------------

TrellisDecoder::TrellisDecoder(int points, int states, int branches, const double* pointI, const double* pointQ,
                               const int* pointOf, const int* nextState)
    : SymbolDecoder(TrellisCode{states, branches, log2Of(branches), 0, std::vector<double>(pointI, pointI + points),
                                std::vector<double>(pointQ, pointQ + points),
                                std::vector<int>(nextState, nextState + states * branches),
                                std::vector<int>(pointOf, pointOf + states * branches)}) {}

// _tryTail skips states that no path has reached, so the loop can offer all of them.
void TrellisDecoder::_tailStep(int) {
  for (int s = 0; s < _states; ++s)
    _tryTail(s, 0);
}
