// Writes the timecode signal of one generation, speed and start frame to a stereo 32-bit float WAV:
//   timecode_generator --generation G --speed S --start FRAME --seconds T [--rate HZ] out.wav

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TimecodeGenerator.h"

namespace {

// Parses the options, opens the output file and renders the signal into it block by block. The
// render position is threaded from one block to the next, so the signal runs on without a break.
// The exit code is 2 for bad arguments, 1 for a file or write failure and 0 on success.
int usage() {
  std::fprintf(stderr,
               "usage: timecode_generator --generation 0..8 --speed S --start FRAME --seconds T [--rate HZ] "
               "out.wav\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int generation = 0;
  double speed = 1.0;
  double start = 0.0;
  double seconds = 10.0;
  double rate = TimecodeGenerator::kNominalRate;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    // An option given last without its value matches no branch, and its leading dash keeps it from
    // being taken as the path, so it ends in usage.
    const bool hasValue = i + 1 < argc;
    // The value is consumed by ++i without looking at it, which lets a negative one such as
    // --speed -1 through.
    if (std::strcmp(argv[i], "--generation") == 0 && hasValue)
      generation = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--speed") == 0 && hasValue)
      speed = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--start") == 0 && hasValue)
      start = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue)
      seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--rate") == 0 && hasValue)
      rate = std::atof(argv[++i]);
    else if (argv[i][0] != '-' && path.empty())
      path = argv[i];
    else
      return usage();
  }
  if (path.empty() || generation < 0 || generation >= TimecodeGeneration::kCount || seconds <= 0.0 || rate <= 0.0)
    return usage();

  const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
  // JUCE's file stream appends to an existing file, so an old one has to go first.
  file.deleteFile();
  std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
  if (!stream) {
    std::fprintf(stderr, "timecode_generator: cannot write %s\n", path.c_str());
    return 1;
  }
  juce::WavAudioFormat format;
  // The stream stays with its unique_ptr until a writer exists, since createWriterFor takes
  // ownership only when it succeeds.
  std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
  if (!writer) {
    std::fprintf(stderr, "timecode_generator: no WAV writer for %s\n", path.c_str());
    return 1;
  }
  stream.release();  // the writer owns it now

  TimecodeGenerator generator(generation);
  // The start is given in timecode frames, while render counts nominal samples.
  double position = start * generator.frameLength();
  const int total = static_cast<int>(seconds * rate);
  constexpr int kBlock = 4096;
  std::vector<float> left(kBlock), right(kBlock);
  for (int done = 0; done < total; done += kBlock) {
    // Shortens the last block: 441000 samples are 107 full blocks and one of 2728.
    const int n = std::min(kBlock, total - done);
    position = generator.render(left.data(), right.data(), n, position, speed, rate);
    const float* channels[] = {left.data(), right.data()};
    if (!writer->writeFromFloatArrays(channels, 2, n)) {
      std::fprintf(stderr, "timecode_generator: write failed\n");
      return 1;
    }
  }
  // A failed flush counts as a failed run.
  return writer->flush() ? 0 : 1;
}
