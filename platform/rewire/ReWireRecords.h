#ifndef VELK_PLATFORM_REWIRE_REWIRERECORDS_H
#define VELK_PLATFORM_REWIRE_REWIRERECORDS_H

/*
 * The records a host and a device exchange through the device entry points (the RWDEF functions a
 * device library exports), and the pipe descriptor with which a device asks for its panel port.
 * The main program, any other mixer built on this layer and the engine library all include this one
 * header, so both sides of every call agree on each field.
 *
 * Records that carry pointers (the drive records) have this build's native layout, with the
 * pointers at their natural alignment; records without pointers are packed 32-bit words. Every
 * size and offset is checked at the end of this file. All integers are little-endian.
 *
 * Plain C, so that a device written in C can use it too.
 */

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the ReWire records are little-endian"
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kRWNameSize = 32,     /* bytes of a device or channel name, terminating zero included */
  kRWMaxChannels = 256, /* audio channels a device can have */
  kRWChannelWords = kRWMaxChannels / 32
};

/* Event types carried in RWEvent records. */
enum {
  kRWEventMidi = 10,    /* host to device: one MIDI message (RWMidiEvent) */
  kRWEventTempo = 13,   /* device to host: a new tempo (RWTempoEvent) */
  kRWEventRequest = 101 /* device to host: the device asks for attention; no data */
};

/* Transport modes of RWDriveInput. */
enum { kRWTransportStopped = 0, kRWTransportPlaying = 2 };

/* The host's audio format. */
typedef struct RWAudioInfo {
  int32_t structSize;     /* sizeof(RWAudioInfo) */
  int32_t sampleRate;     /* frames per second */
  int32_t maxBlockFrames; /* largest block the host will ask the device to render */
} RWAudioInfo;

/* What the host passes when it opens a device. */
typedef struct RWOpenInfo {
  int32_t structSize; /* sizeof(RWOpenInfo) */
  RWAudioInfo audioInfo;
} RWOpenInfo;

/* The two ring sizes, in bytes, of one pipe of a panel port. */
typedef struct RWPipeInfo {
  int32_t structSize;     /* sizeof(RWPipeInfo) */
  uint32_t sizeToPanel;   /* ring the device writes and the panel reads */
  uint32_t sizeFromPanel; /* ring the panel writes and the device reads */
} RWPipeInfo;

/* A device's description of itself. The host sets structSize; the device fills the rest. */
typedef struct RWDeviceInfo {
  int32_t structSize;
  char name[kRWNameSize];
  int32_t channelCount;
  char channelNames[kRWMaxChannels][kRWNameSize];
  uint32_t channelSet[kRWChannelWords]; /* bit i of word i/32: channel i exists */
  uint32_t secondChannelSet[4];         /* a further channel bit set, same form; device-defined */
  int32_t deviceValue;                  /* device-defined value */
  int32_t version;
} RWDeviceInfo;

/* The event buses a device offers. */
typedef struct RWEventInfo {
  int32_t structSize;
  uint32_t busSet[8]; /* bit i of word i/32: event bus i is used */
} RWEventInfo;

/* One event bus of a device. */
typedef struct RWEventBusInfo {
  int32_t structSize;
  uint32_t channelSet; /* bit i: channel i of the bus is used */
  uint8_t flags;       /* device-defined; Velk's engine writes 0 */
  uint8_t padding[3];
} RWEventBusInfo;

/* Names one channel of one event bus. */
typedef struct RWEventTarget {
  uint16_t bus;
  uint16_t channel;
} RWEventTarget;

/* One channel of an event bus. */
typedef struct RWEventChannelInfo {
  int32_t structSize;
  char name[kRWNameSize]; /* UTF-8 */
} RWEventChannelInfo;

/* Controller and note descriptions: asked for by hosts, filled by no device of ours. */
typedef struct RWEventControllerInfo RWEventControllerInfo;
typedef struct RWEventNoteInfo RWEventNoteInfo;

/* One event between host and device: a type and 22 bytes whose meaning depends on it. */
typedef struct RWEvent {
  uint16_t type;
  uint8_t data[22];
} RWEvent;

/* A kRWEventMidi event. The MIDI status byte is status | channel. */
typedef struct RWMidiEvent {
  uint16_t type;
  uint8_t reserved0[12];
  uint16_t channel;
  uint16_t status;
  uint16_t data1;
  uint16_t data2;
  uint16_t reserved1;
} RWMidiEvent;

/* A kRWEventTempo event. */
typedef struct RWTempoEvent {
  uint16_t type;
  uint16_t reserved0;
  uint32_t tempo; /* thousandths of a beat per minute */
  uint8_t reserved1[16];
} RWTempoEvent;

/* What the host hands a device for one audio block. */
typedef struct RWDriveInput {
  int32_t structSize;
  int32_t eventCount; /* events in `events` */
  const RWEvent* events;
  uint32_t requestedChannels[kRWChannelWords]; /* bit i of word i/32: render channel i */
  float* channelBuffers[kRWMaxChannels];       /* null where the host has no buffer */
  int32_t playPosition;                        /* ticks; four beats are 61440 ticks */
  int32_t framesToRender;
  int32_t transportMode; /* kRWTransportStopped or kRWTransportPlaying */
  uint32_t tempo;        /* thousandths of a beat per minute */
} RWDriveInput;

/* What a device hands back for one audio block. The device appends events at index eventCount
   and never writes more than maxEventCount of them. */
typedef struct RWDriveOutput {
  int32_t structSize;
  int32_t eventCount;
  RWEvent* events;
  int32_t maxEventCount;
  uint32_t servedChannels[kRWChannelWords]; /* bit i of word i/32: channel i was rendered */
  uint32_t padding;
} RWDriveOutput;

/* The device entry points, as a device library exports them under these names. */
typedef void (*RWDEFGetDeviceNameAndVersionProc)(int32_t* version, char* name /* kRWNameSize */);
typedef void (*RWDEFGetDeviceInfoProc)(RWDeviceInfo* info);
typedef int32_t (*RWDEFOpenDeviceProc)(const RWOpenInfo* info);
typedef bool (*RWDEFIsCloseOKProc)(void);
typedef void (*RWDEFCloseDeviceProc)(void);
typedef void (*RWDEFDriveAudioProc)(const RWDriveInput* input, RWDriveOutput* output);
typedef void (*RWDEFIdleProc)(void);
typedef void (*RWDEFSetAudioInfoProc)(const RWAudioInfo* info);
typedef int32_t (*RWDEFLaunchPanelAppProc)(void);
typedef bool (*RWDEFIsPanelAppLaunchedProc)(void);
typedef int32_t (*RWDEFQuitPanelAppProc)(void);
typedef void (*RWDEFGetEventInfoProc)(RWEventInfo* info);
typedef void (*RWDEFGetEventBusInfoProc)(uint16_t bus, RWEventBusInfo* info);
typedef void (*RWDEFGetEventChannelInfoProc)(const RWEventTarget* target, RWEventChannelInfo* info);
typedef void (*RWDEFGetEventControllerInfoProc)(const RWEventTarget* target, uint16_t controller,
                                                RWEventControllerInfo* info);
typedef void (*RWDEFGetEventNoteInfoProc)(const RWEventTarget* target, uint16_t note, RWEventNoteInfo* info);

#ifdef __cplusplus
} /* extern "C" */
#define VELK_RW_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define VELK_RW_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

VELK_RW_STATIC_ASSERT(sizeof(RWAudioInfo) == 12, "audio info is three words");
VELK_RW_STATIC_ASSERT(sizeof(RWOpenInfo) == 16, "open info is a word and the audio info");
VELK_RW_STATIC_ASSERT(sizeof(RWPipeInfo) == 12, "pipe info is three words");
VELK_RW_STATIC_ASSERT(offsetof(RWDeviceInfo, name) == 4, "device name at 4");
VELK_RW_STATIC_ASSERT(offsetof(RWDeviceInfo, channelCount) == 0x24, "channel count at 0x24");
VELK_RW_STATIC_ASSERT(offsetof(RWDeviceInfo, channelNames) == 0x28, "channel names at 0x28");
VELK_RW_STATIC_ASSERT(offsetof(RWDeviceInfo, channelSet) == 0x2028, "channel set at 0x2028");
VELK_RW_STATIC_ASSERT(offsetof(RWDeviceInfo, secondChannelSet) == 0x2048, "second channel set at 0x2048");
VELK_RW_STATIC_ASSERT(offsetof(RWDeviceInfo, deviceValue) == 0x2058, "device value at 0x2058");
VELK_RW_STATIC_ASSERT(offsetof(RWDeviceInfo, version) == 0x205C, "version at 0x205C");
VELK_RW_STATIC_ASSERT(sizeof(RWDeviceInfo) == 0x2060, "device info ends after the version");
VELK_RW_STATIC_ASSERT(sizeof(RWEventInfo) == 36, "event info is a word and 32 bytes of bus set");
VELK_RW_STATIC_ASSERT(offsetof(RWEventBusInfo, flags) == 8 && sizeof(RWEventBusInfo) == 12,
                      "event bus info: channel set at 4, flags at 8");
VELK_RW_STATIC_ASSERT(sizeof(RWEventTarget) == 4, "event target is two 16-bit words");
VELK_RW_STATIC_ASSERT(sizeof(RWEventChannelInfo) == 36, "event channel info: a word and a name");
VELK_RW_STATIC_ASSERT(sizeof(RWEvent) == 24, "events are 24 bytes");
VELK_RW_STATIC_ASSERT(sizeof(RWMidiEvent) == 24 && offsetof(RWMidiEvent, channel) == 14 &&
                          offsetof(RWMidiEvent, status) == 16 && offsetof(RWMidiEvent, data1) == 18 &&
                          offsetof(RWMidiEvent, data2) == 20,
                      "MIDI event: channel 14, status 16, data 18 and 20");
VELK_RW_STATIC_ASSERT(sizeof(RWTempoEvent) == 24 && offsetof(RWTempoEvent, tempo) == 4, "tempo event: tempo at 4");
VELK_RW_STATIC_ASSERT(sizeof(void*) == 8, "the drive records below are laid out for 64-bit pointers");
VELK_RW_STATIC_ASSERT(offsetof(RWDriveInput, events) == 8 && offsetof(RWDriveInput, requestedChannels) == 16 &&
                          offsetof(RWDriveInput, channelBuffers) == 48 &&
                          offsetof(RWDriveInput, playPosition) == 2096 && sizeof(RWDriveInput) == 2112,
                      "drive input layout");
VELK_RW_STATIC_ASSERT(offsetof(RWDriveOutput, events) == 8 && offsetof(RWDriveOutput, maxEventCount) == 16 &&
                          offsetof(RWDriveOutput, servedChannels) == 20 && sizeof(RWDriveOutput) == 56,
                      "drive output layout");

#undef VELK_RW_STATIC_ASSERT

#endif
