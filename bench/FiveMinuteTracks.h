#pragma once
// The 5-minute tracks the source benchmarks load, written once per process into a temporary
// folder: a 128 BPM click track as float WAV, and the same encoded as MP3.

#include <QTemporaryDir>
#include <cstdlib>

#include "engine/sources/AudioFixtures.h"
#include "engine/sources/beats/ClickTrack.h"
#include "platform/decode/DecodingServices.h"

namespace BenchTracks {

/// The program's decoders (MP3 among them) for as long as the object lives, as the engine installs
/// them at start-up.
struct Decoders {
  Decoders() { Velk::DecodingServices::createInstance(); }
  ~Decoders() { Velk::DecodingServices::destroyInstance(); }
};

inline QTemporaryDir& folder() {
  static QTemporaryDir made;
  return made;
}

inline const juce::File& clickTrack() {
  static const juce::File file = [] {
    juce::File f = Fixtures::fileIn(folder().path(), "five-minutes.wav");
    ClickTrack::write(f, ClickTrack::beatsOf(300.0, 128.0));
    return f;
  }();
  return file;
}

/// The click track encoded by the lame encoder (192 kbit/s); a missing file when that failed.
inline const juce::File& mp3ClickTrack() {
  static const juce::File file = [] {
    juce::File f = Fixtures::fileIn(folder().path(), "five-minutes.mp3");
    const juce::String command =
        "lame --quiet -b 192 '" + clickTrack().getFullPathName() + "' '" + f.getFullPathName() + "'";
    if (std::system(command.toRawUTF8()) != 0)
      f.deleteFile();
    return f;
  }();
  return file;
}

}  // namespace BenchTracks
