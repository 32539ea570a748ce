#include "engine/sources/JuceFormatReader.h"

JuceFormatReader::JuceFormatReader(juce::AudioFormatReader* inner)
    : VelkFormatReader(nullptr, inner->getFormatName()), _inner(inner) {
  sampleRate = inner->sampleRate;
  bitsPerSample = inner->bitsPerSample;
  lengthInSamples = inner->lengthInSamples;
  numChannels = inner->numChannels;
  usesFloatingPointData = inner->usesFloatingPointData;
  metadataValues = inner->metadataValues;
}

bool JuceFormatReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples) {
  const bool read =
      _inner->readSamples(destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
  if (usesFloatingPointData)
    zeroNonFinite(destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
  return read;
}
