#pragma once

// The bytes of a panel port's shared-memory object. The device process creates the object; the
// panel process maps the same bytes. Both run from one build on one machine. The session lock is
// not among the bytes: it is the kernel's lock on the object (see ReWirePort).
//
// [PortHeader][ring 0 bytes][ring 1 bytes]...   Ring 2p carries pipe p towards the panel (written by
// the device), ring 2p+1 pipe p from the panel (written by the panel). Each ring's bytes start on a
// 64-byte boundary and are exactly as many as the device asked for.

#include "platform/rewire/ReWire.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Velk {

inline constexpr std::uint32_t kPortMagic = 0x50575256;  // "VRWP"
inline constexpr std::uint32_t kPortLayoutVersion = 2;
inline constexpr std::uint32_t kRingsPerPipe = 2;
inline constexpr std::uint32_t kToPanel = 0;    // ring offset within a pipe: written by the device
inline constexpr std::uint32_t kFromPanel = 1;  // written by the panel

// One process at one end of the port; pid 0 when that end is empty.
struct PeerRecord {
  std::int32_t pid;
  std::uint32_t padding;
  std::uint64_t startTime;  // clock ticks after boot, as /proc reports it
};

// The two counters of one single-producer single-consumer ring. Both count bytes since the ring was
// made (they do not wrap in practice); the byte at count c lives at c % capacity.
// - head: bytes written. Only the producer stores it (release, after the message's bytes); the
//   consumer loads it (acquire) before it reads those bytes.
// - tail: bytes consumed. Only the consumer stores it (release, after copying the message out); the
//   producer loads it (acquire) before it overwrites freed bytes.
// Neither side ever waits for the other: a full ring answers "full", an empty one "no message".
// The two counters sit on separate cache lines so the two processes do not fight over one.
struct alignas(64) RingControl {
  std::atomic<std::uint64_t> head;
  std::uint8_t padding0[56];
  std::atomic<std::uint64_t> tail;
  std::uint8_t padding1[56];
};

// Where a ring's bytes are; written once by the creator before it publishes the magic word.
struct RingPlacement {
  std::uint32_t offset;    // from the start of the object
  std::uint32_t capacity;  // bytes
};

struct PortHeader {
  // kPortMagic once the creator has initialised everything below; zero before (a fresh object is
  // zero-filled). The creator stores it last (release); attachers load it first (acquire).
  std::atomic<std::uint32_t> magic;
  std::uint32_t layoutVersion;
  std::uint32_t totalSize;  // bytes of the whole object
  std::uint32_t pipeCount;
  char deviceName[kRWNameSize];

  // The session, guarded by the port's session lock: connect, disconnect, the connection checks
  // and the device's close take it; the message calls never do (the audio thread must not wait for
  // it).
  PeerRecord device;           // set at creation
  PeerRecord panel;            // set by a panel's connect, cleared by its disconnect or its death
  std::uint64_t panelSerial;   // raised by every connect, so a panel knows the session is its own
  std::uint32_t deviceClosed;  // 1 once the device destroyed the port
  std::uint32_t padding;

  RingPlacement placements[kRWMaxPipes * kRingsPerPipe];
  RingControl rings[kRWMaxPipes * kRingsPerPipe];
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4,
              "the magic word is a plain shared 32-bit word");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && sizeof(std::atomic<std::uint64_t>) == 8,
              "ring counters are plain shared 64-bit words");
static_assert(sizeof(PeerRecord) == 16, "peer record");
static_assert(sizeof(RingControl) == 128, "ring control: two cache lines");
static_assert(sizeof(RingPlacement) == 8, "ring placement");
static_assert(offsetof(PortHeader, deviceName) == 16, "port header layout");
static_assert(offsetof(PortHeader, device) == 48, "port header layout");
static_assert(offsetof(PortHeader, panel) == 64, "port header layout");
static_assert(offsetof(PortHeader, panelSerial) == 80, "port header layout");
static_assert(offsetof(PortHeader, deviceClosed) == 88, "port header layout");
static_assert(offsetof(PortHeader, placements) == 96, "port header layout");
static_assert(offsetof(PortHeader, rings) == 384, "port header layout");
static_assert(sizeof(PortHeader) == 4480, "port header layout");

inline constexpr std::uint32_t kPortHeaderSize = sizeof(PortHeader);

}  // namespace Velk
