#pragma once
// Bit post-processing of decoded timecode words, each on the low n bits of count words.

/// Bit k goes to bit k/2 (even k) or ⌈n/2⌉ + (k − 1)/2 (odd k); bits at n and above are dropped.
void deinterleaveBits(const unsigned* in, unsigned* out, int count, int n);
/// Bit k goes to bit n − 1 − k; bits at n and above are dropped.
void reverseBits(const unsigned* in, unsigned* out, int count, int n);
/// out = exclusive or of bits 0..n−1 (0 when the parity bit, bit 0, matches the others).
void checkParity(const unsigned* in, unsigned* out, int count, int n);
