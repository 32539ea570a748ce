/*
 * Steps the code's state machine through the word from state 0, looking up the point and next
 * state of each transition.
 */
#include "TrellisEncoder.h"

void encodeTrellis(const TrellisCode& code, unsigned word, int symbolCount, int tailSymbols, double* symbolsI,
                   double* symbolsQ) {
  const int data = symbolCount - tailSymbols;
  const unsigned inputMask = (1u << code.inputBits) - 1u;
  int state = 0;
  for (int t = 0; t < symbolCount; ++t) {
    int input = 0;
    if (t < data)
      input = static_cast<int>((word >> (code.inputBits * t)) & inputMask);
    else if (code.tailFreeBits)
      input = static_cast<int>((word >> (code.inputBits * data + (t - data))) & 1u);
    // Transitions are numbered state by state: with 4 branches, state 2 and input 3 give 11.
    const int transition = code.branches * state + input;
    symbolsI[t] = code.pointI[code.pointOf[transition]];
    symbolsQ[t] = code.pointQ[code.pointOf[transition]];
    state = code.nextState[transition];
  }
}
