/*
 * Builds the real timecode decoder here, so that the header needs the decoder's interface but not
 * its concrete class.
 */
#include "engine/signalpath/SignalPathParts.h"

#include "engine/signalpath/timecode/TimecodeDecoder.h"

std::unique_ptr<TimecodeDecoderInterface> SignalPathParts::createRealTimecodeDecoder(int maxBlockFrames,
                                                                                     double sampleRate) {
  return TimecodeDecoder::create(maxBlockFrames, sampleRate);
}
