#pragma once
// The facade's forwarder for the master section: mixing mode, crossfaders, master and cue volumes,
// cue split, metronome, master-deck choice, track preview, recorder and the timecode inputs. It
// calls the Device and the players the Device owns. Texts come in as UTF-8.
//
// Threads: see EngineWrapper.

#include "engine/facade/DeviceForwarder.h"

class MasterSectionWrapper : public DeviceForwarder {
public:
  // ---- mixing and crossfaders ----------------------------------------------------------------------
  /// Decks mixed into the master output; switching it off clears the master and cue levels.
  void setInternalMixing(bool on);
  void setHostMixing(bool on);
  void setCrossfaderStyle(int index);
  void setCrossfaderOption(bool inverted);
  /// Whether crossfader moves, styles and options reach only the cue crossfader (cue preview);
  /// giving it up hands the stored style and option to the main crossfader.
  void setCueCrossfaderStyle(bool separate);
  void setCrossfader(double position);
  void setCrossfaderCurve(double curve);
  /// Opens the left (or right) side fully while held, and re-applies the stored position.
  void setCrossfaderTransform(bool left);
  /// Ends the transform and re-applies the stored position.
  void clearCrossfaderTransform();
  void setDeckCrossfaderLeft(int deck, bool on);
  void setDeckCrossfaderRight(int deck, bool on);

  // ---- levels --------------------------------------------------------------------------------------
  void setMasterVolume(double volume);
  void setCueVolume(double volume);
  void setCueMix(double mix);
  void setCueSplit(bool on);

  // ---- metronome, sync and master deck -------------------------------------------------------------
  void setMetronome(bool on);
  void setMetronomeSample(const char* path);
  void setSyncedDeck(int deck, bool on);
  /// Master deck 0 to 3, -1 external.
  void setMasterDeck(int deck);
  /// When switched on, picks the master deck at once.
  void setAutoMasterDeck(bool on);

  // ---- track preview and recorder ------------------------------------------------------------------
  void setTrackPreviewPath(const char* path);
  void setTrackPreviewPosition(double position);
  /// Routes the preview into deck channel 0 to 3: the first route loads the preview file, the last
  /// one gone unloads it.
  void setTrackPreviewToChannel(int channel, bool on);
  void setRecordFile(const char* path);
  void setRecording(bool on);
  /// The Device's sample rate; 0 when the Device is gone.
  double sampleRate();

  // ---- timecode inputs 0 to 3 ----------------------------------------------------------------------
  void setTimecodeGeneration(int input, int generation);
  void setTimecodeThreshold(int input, int dB);
  void setLeadIn(int input, int leadIn);
};
