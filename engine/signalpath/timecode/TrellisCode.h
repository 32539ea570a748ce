#pragma once
// The trellis codes of the timecode's frames: state machine (next state and constellation point per
// transition T = branches·state + input) and constellation. The symbol decoders search them; a timecode
// encoder drives them.

#include <vector>

struct TrellisCode {
  int states;
  int branches;
  /// Input bits per data symbol.
  int inputBits;
  /// Bits a tail symbol carries (the uncoded bit, 0 or 1); tail symbols drive the machine to state 0.
  int tailFreeBits;
  std::vector<double> pointI;
  std::vector<double> pointQ;
  std::vector<int> nextState;
  std::vector<int> pointOf;

  /// 8-PSK, 8 states, set-partitioned constellation (one uncoded bit).
  static TrellisCode psk8States();
  /// 8-PSK, 16 states, natural constellation.
  static TrellisCode psk16States();
  /// Square 16-QAM, 16 states (one uncoded bit).
  static TrellisCode qam16States();
  /// The table-driven 16-state 8-PSK code.
  static TrellisCode tableDriven();
};
