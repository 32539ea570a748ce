#ifndef VELK_PLATFORM_REWIRE_REWIRE_H
#define VELK_PLATFORM_REWIRE_REWIRE_H

/*
 * Velk's ReWire system: the calls of its three sides.
 *
 * - The device side is used by a device library (the engine): it opens the system and creates a
 *   panel port, a set of pipes through which its panel process talks to it.
 * - The panel side is used by the panel process: it registers device libraries, asks whether a
 *   mixer application runs, asks that mixer to load a device, and connects to a device's port.
 * - The mixer side is used by a mixer application: it holds the one-mixer-per-user lock, lists the
 *   registered devices and opens them in its own process.
 *
 * Where things live (all private to the user):
 * - the device registry: "ReWireDevices.txt" in $XDG_CONFIG_HOME/Corvane (else ~/.config/Corvane),
 *   one line per device "name<TAB>version<TAB>library path", edited under a flock of
 *   "ReWireDevices.lock" beside it and replaced atomically;
 * - the runtime folder: $XDG_RUNTIME_DIR/velk, else /tmp/velk-<uid>, mode 0700; it holds the mixer
 *   lock file "ReWireMixer.lock" (a running mixer holds its flock) and the mixer's load requests;
 * - one POSIX shared-memory object per panel port, mode 0600, named after the user, the runtime
 *   folder and the device.
 *
 * Pipes carry whole messages of 0 to 65535 bytes, in order, per pipe and direction. Each direction
 * of a pipe is a ring of exactly the asked size in which a message takes its size plus a 2-byte
 * length, so a message fits an empty ring when size + 2 <= ring size. The message calls
 * (does-it-fit, send, read, bytes available) take no lock, make no system call and never allocate:
 * the audio thread may use them. Per pipe and direction one thread at a time may send and one may
 * read; a second thread that tries at the same moment gets kRWBusy instead of corrupting the ring.
 *
 * All calls return one of the codes below. Handles are positive ints; 0 is never a handle.
 */

#include "platform/rewire/ReWireRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
  kRWOK = 1,
  kRWSystemError = 2,         /* a system call failed (no memory, no space, too many ports) */
  kRWNotRegistered = 3,       /* no device of that name or library path is registered */
  kRWNoMixer = 4,             /* no mixer application runs to load the device */
  kRWInvalidArgument = 5,     /* null pointer, bad name, path, handle, pipe index, size or record size */
  kRWNotOpen = 6,             /* this side of the system was not opened in this process */
  kRWMixerRunning = 7,        /* another mixer application runs */
  kRWLibraryError = 8,        /* the library cannot be loaded or lacks device entry points */
  kRWTimeout = 9,             /* the mixer did not answer a load request in time */
  kRWDeviceRefused = 10,      /* the device refused to open, or to close for now */
  kRWNotPrivate = 11,         /* the runtime folder or a port is reachable by other users */
  kRWAlreadyRegistered = 105, /* a device of that name is registered already */
  kRWPanelNotFound = 106,     /* device result: the panel application cannot be found */
  kRWPanelQuitRefused = 107,  /* device result: the device refuses to let its panel quit */
  kRWPipeFull = 108,          /* the message does not fit now; it will once the reader catches up */
  kRWMessageTooLarge = 109,   /* the message can never fit that pipe */
  kRWNotConnected = 110,      /* no panel is connected to the port */
  kRWConnected = 111,         /* the panel is connected and both processes run */
  kRWPortStale = 112,         /* the peer died or closed the port (reported once) */
  kRWNoSuchPort = 113,        /* no device serves a port of that name */
  kRWNoMoreMessages = 114,    /* nothing to read */
  kRWPortInUse = 115,         /* a live device owns that port already, or a panel is connected */
  kRWPortCorrupt = 116,       /* the port's shared memory does not hold a valid port */
  kRWBusy = 117               /* another thread of this process is sending or reading on that pipe */
};

enum {
  kRWMaxMessageSize = 65535, /* bytes of one message; read buffers need this many */
  kRWMaxPipes = 16,          /* pipes of one port */
  kRWMaxRingSize = 1 << 20,  /* bytes of one direction of one pipe */
  kRWMaxPathSize = 4096      /* bytes of a library path, terminating zero included */
};

/* A registered device as the mixer lists it. The caller sets structSize. */
typedef struct RWMixerDeviceInfo {
  int32_t structSize; /* sizeof(RWMixerDeviceInfo) */
  int32_t version;
  char name[kRWNameSize];
  char libraryPath[kRWMaxPathSize];
} RWMixerDeviceInfo;

/* ---- Device side ---- */

/* Opens the system for a device of this process (counted); kRWOK, kRWNotPrivate, kRWSystemError. */
int32_t RWDOpenImp(void);
/* Closes one open; the last close destroys ports the device side of this process still has. */
int32_t RWDCloseImp(void);
/* Creates the panel port of `deviceName` with `pipeCount` pipes; kRWPortInUse when a live device has it. */
int32_t RWDComCreateImp(const char* deviceName, uint16_t pipeCount, const RWPipeInfo* pipes, int32_t* handle);
/* kRWConnected, kRWNotConnected, or kRWPortStale once after the connected panel died; also
   kRWPortStale for a port a peer spoilt (lock held for ever, header changed, object shrunk). */
int32_t RWDComCheckConnectionImp(int32_t handle);
/* Destroys the port: its name goes, and a connected panel sees kRWPortStale. */
int32_t RWDComDestroyImp(int32_t handle);
/* kRWOK when `size` bytes fit the pipe towards the panel now, kRWPipeFull, or kRWMessageTooLarge. */
int32_t RWDComDoesMessageFitImp(int32_t handle, uint16_t pipe, int32_t size);
/* Sends one message towards the panel; kRWOK, kRWPipeFull, kRWMessageTooLarge. */
int32_t RWDComSendImp(int32_t handle, uint16_t pipe, int32_t size, const void* data);
/* Reads the next message from the panel into `buffer` (kRWMaxMessageSize bytes); kRWOK or kRWNoMoreMessages. */
int32_t RWDComReadImp(int32_t handle, uint16_t pipe, uint16_t* size, void* buffer);
/* Bytes waiting in the pipe from the panel, each message's 2-byte length included. */
int32_t RWDComBytesAvailableImp(int32_t handle, uint16_t pipe, uint32_t* bytes);

/* ---- Panel side ---- */

/* Opens the system for the panel side of this process (counted); kRWOK, kRWNotPrivate, kRWSystemError. */
int32_t RWPOpen(void);
/* Closes one open; the last close disconnects ports the panel side of this process still has. */
int32_t RWPClose(void);
/* Loads the library at the absolute `libraryPath` to ask its name and registers it; kRWAlreadyRegistered. */
int32_t RWPRegisterDevice(const char* libraryPath);
/* Removes every registration of `libraryPath`; kRWNotRegistered when there is none. */
int32_t RWPUnregisterDevice(const char* libraryPath);
/* Sets *running to 1 when a mixer application of this user runs, else 0. */
int32_t RWIsReWireMixerAppRunning(int32_t* running);
/* Makes the running mixer load and open the registered device; kRWOK once it is open (or already served). */
int32_t RWPLoadDevice(const char* deviceName);
/* Connects to the port of `deviceName` as its panel; kRWNoSuchPort, kRWPortInUse, kRWPortStale. */
int32_t RWPComConnect(const char* deviceName, int32_t* handle);
/* kRWConnected, kRWPortStale once after the device died, destroyed the port or the port was spoilt,
   else kRWNotConnected. */
int32_t RWPComCheckConnection(int32_t handle);
/* Leaves the port; the handle is gone afterwards. */
int32_t RWPComDisconnect(int32_t handle);
/* kRWOK when `size` bytes fit the pipe towards the device now, kRWPipeFull, or kRWMessageTooLarge. */
int32_t RWPComDoesMessageFitImp(int32_t handle, uint16_t pipe, int32_t size);
/* Sends one message towards the device; kRWOK, kRWPipeFull, kRWMessageTooLarge. */
int32_t RWPComSendImp(int32_t handle, uint16_t pipe, int32_t size, const void* data);
/* Reads the next message from the device into `buffer` (kRWMaxMessageSize bytes); kRWOK or kRWNoMoreMessages. */
int32_t RWPComReadImp(int32_t handle, uint16_t pipe, uint16_t* size, void* buffer);

/* ---- Mixer side ---- */

/* Becomes this user's mixer application; kRWMixerRunning when another one runs. */
int32_t RWM2Open(int32_t sampleRate, int32_t maxBlockFrames);
/* Serves load requests of panels and calls the idle entry point of every open device. */
int32_t RWM2Idle(void);
/* kRWOK when every device the mixer opened agrees to close, else kRWDeviceRefused. */
int32_t RWM2IsCloseOK(void);
/* Closes and unloads the open devices and gives up the mixer lock. */
int32_t RWM2Close(void);
/* Reads the registry afresh; *count registered devices, indexed from 0 by the calls below. */
int32_t RWM2GetDeviceCount(int32_t* count);
/* Describes the registered device at `index` of the last listing. */
int32_t RWM2GetDeviceInfo(int32_t index, RWMixerDeviceInfo* info);
/* Loads and opens the registered device at `index` in this process (kRWOK when open already). */
int32_t RWM2OpenDevice(int32_t index);
/* Asks the open device at `index` to launch its panel; the device's own result. */
int32_t RWM2LaunchPanelApp(int32_t index);
/* Changes the audio format and tells every open device. */
int32_t RWM2SetAudioInfo(int32_t sampleRate, int32_t maxBlockFrames);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
