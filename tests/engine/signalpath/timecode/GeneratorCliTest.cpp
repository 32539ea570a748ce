// The generator program writes a WAV file that, read back with JUCE's WAV reader, decodes like the same
// signal made in memory.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "DecoderRun.h"

namespace {

// Runs the generator program in a shell, reads its file back as floats and feeds them chunk by
// chunk to one DecoderRun, while another plays the same ten seconds from memory. Both must use the
// program's generation, start and speed, since the position traces are compared chunk for chunk.
TEST(GeneratorCli, AWrittenRecordingDecodesLikeTheSignalInMemory) {
  const juce::File file =
      juce::File(juce::String(::testing::TempDir())).getNonexistentChildFile("timecode-generation-4", ".wav", false);
  // The single quotes keep the shell from splitting a path that contains spaces.
  const std::string command = std::string(VELK_TIMECODE_GENERATOR) +
                              " --generation 4 --speed 1.0 --start 1000 --seconds 10 '" +
                              file.getFullPathName().toStdString() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  juce::WavAudioFormat format;
  // The reader takes over the released stream; passing true has the stream deleted if no reader
  // can be made.
  std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(file.createInputStream().release(), true));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->numChannels, 2u);
  EXPECT_EQ(reader->sampleRate, 44100.0);
  const int length = static_cast<int>(reader->lengthInSamples);
  EXPECT_EQ(length, 441000);
  juce::AudioBuffer<float> buffer(2, length);
  ASSERT_TRUE(reader->read(&buffer, 0, length, 0, true, true));
  file.deleteFile();

  DecoderRun memory(4, 1000.0);
  memory.play(10.0, 1.0);
  DecoderRun recorded(4, 1000.0);
  // The division drops a partial last chunk, so feed stays within the buffer.
  const size_t chunks = std::min<size_t>(memory.chunks().size(), length / DecoderRun::kChunk);
  for (size_t c = 0; c < chunks; ++c) {
    const int at = static_cast<int>(c) * DecoderRun::kChunk;
    recorded.feed(buffer.getReadPointer(0, at), buffer.getReadPointer(1, at), memory.chunks()[c].truth);
  }
  EXPECT_LE(recorded.framesUntilLocked(0, chunks), 8.0);
  for (size_t c = 0; c < chunks; ++c) {
    const double fromFile = recorded.chunks()[c].position, fromMemory = memory.chunks()[c].position;
    // A negative position means no lock, so such chunks are not compared.
    if (fromFile >= 0.0 && fromMemory >= 0.0) {
      ASSERT_NEAR(fromFile, fromMemory, 1.0) << "chunk " << c;
    }
  }
}

}  // namespace
