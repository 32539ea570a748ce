/*
 * Builds each code as flat tables indexed by branches·state + input, so a search or an encoder
 * needs only lookups. The next state is the old state shifted up with the coded input bits
 * entering at the bottom; zero coded bits therefore flush the machine to state 0, in three symbols
 * for the 8-state code and two for the 16-state ones.
 */
#include "engine/signalpath/timecode/TrellisCode.h"

#include <cmath>

namespace {

// The 8-PSK codes' diagonal coordinate as their tables give it.
constexpr double kDiagonal = 0.7071068;

int bit(int value, int k) {
  return (value >> k) & 1;
}

}  // namespace

TrellisCode TrellisCode::psk8States() {
  TrellisCode code{8,
                   4,
                   2,
                   1,
                   {1, -1, kDiagonal, -kDiagonal, -kDiagonal, kDiagonal, 0, 0},
                   {0, 0, kDiagonal, -kDiagonal, kDiagonal, -kDiagonal, 1, -1},
                   std::vector<int>(32),
                   std::vector<int>(32)};
  // Input bit 0 is uncoded: t and t^1 reach the same state and select opposite points. For state
  // 3, input 1, t = 13 leads to state 6 and point 5.
  for (int t = 0; t < 32; ++t) {
    code.nextState[t] = (t >> 1) % 8;
    code.pointOf[t] =
        bit(t, 0) | ((bit(t, 1) ^ bit(t, 2) ^ bit(t, 3) ^ bit(t, 4)) << 1) | ((bit(t, 1) ^ bit(t, 2) ^ bit(t, 4)) << 2);
  }
  return code;
}

TrellisCode TrellisCode::psk16States() {
  TrellisCode code{16,
                   4,
                   2,
                   0,
                   {1, kDiagonal, 0, -kDiagonal, -1, -kDiagonal, 0, kDiagonal},
                   {0, kDiagonal, 1, kDiagonal, 0, -kDiagonal, -1, -kDiagonal},
                   std::vector<int>(64),
                   std::vector<int>(64)};
  // All four inputs lead to different states, and a state's four points lie 90° apart. For state
  // 9, input 1, t = 37 leads to state 5 and point 4, (-1, 0).
  for (int t = 0; t < 64; ++t) {
    code.nextState[t] = t % 16;
    code.pointOf[t] = bit(t, 3) | ((bit(t, 0) ^ bit(t, 5)) << 1) | ((bit(t, 1) ^ bit(t, 2) ^ bit(t, 4)) << 2);
  }
  return code;
}

TrellisCode TrellisCode::qam16States() {
  const int i[16] = {1, -3, -3, 1, 3, -1, -1, 3, -1, 3, 3, -1, -3, 1, 1, -3};
  const int q[16] = {-1, 3, -1, 3, -3, 1, -3, 1, -1, 3, -1, 3, -3, 1, -3, 1};
  TrellisCode code{
      16, 8, 3, 1, std::vector<double>(16), std::vector<double>(16), std::vector<int>(128), std::vector<int>(128)};
  // Scales the outer levels to ±1 and the inner ones to ±1/3. Points p and p^1, which the uncoded
  // bit selects between, differ by 4/3 on both axes, twice the grid spacing.
  for (int p = 0; p < 16; ++p) {
    code.pointI[p] = i[p] / 3.0;
    code.pointQ[p] = q[p] / 3.0;
  }
  for (int t = 0; t < 128; ++t) {
    code.nextState[t] = (t >> 1) % 16;
    code.pointOf[t] =
        bit(t, 0) | ((bit(t, 2) ^ bit(t, 3) ^ bit(t, 5)) << 1) | ((bit(t, 1) ^ bit(t, 6)) << 2) | (bit(t, 4) << 3);
  }
  return code;
}

TrellisCode TrellisCode::tableDriven() {
  // Points for inputs 0..3 of states 0..7; states 8..15 repeat them in the order below.
  const int rows[8][4] = {{0, 4, 2, 6}, {1, 5, 3, 7}, {4, 0, 6, 2}, {5, 1, 7, 3},
                          {2, 6, 0, 4}, {3, 7, 1, 5}, {6, 2, 4, 0}, {7, 3, 5, 1}};
  // Keeps the parity of the state, so even states use even points and odd states odd ones. State
  // 9, input 2 takes row 3, point 7, and goes to state 38 % 16 = 6.
  const int rowOfState[16] = {0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 0, 1, 6, 7, 4, 5};
  TrellisCode code{16, 4, 2, 0, {}, {}, std::vector<int>(64), std::vector<int>(64)};
  const double d = std::sqrt(2.0) * 0.5;
  code.pointI = {1, d, 0, -d, -1, -d, 0, d};
  code.pointQ = {0, d, 1, d, 0, -d, -1, -d};
  for (int s = 0; s < 16; ++s) {
    for (int u = 0; u < 4; ++u) {
      code.nextState[4 * s + u] = (4 * s + u) % 16;
      code.pointOf[4 * s + u] = rows[rowOfState[s]][u];
    }
  }
  return code;
}
