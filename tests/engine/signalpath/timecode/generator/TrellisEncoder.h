#pragma once
// Drives a trellis code with a code word: data symbol t takes the word's inputBits bits from bit
// inputBits·t, each tail symbol its free bit (if the code has one) and otherwise input 0, which brings
// the machine back to state 0. Writes the symbols' constellation points.

#include "engine/signalpath/timecode/TrellisCode.h"

void encodeTrellis(const TrellisCode& code, unsigned word, int symbolCount, int tailSymbols, double* symbolsI,
                   double* symbolsQ);
