#pragma once
// The format reader chain: which reader opens a file (JUCE's WAV and AIFF readers first, then the
// decoders' WMA, FMOD and QuickTime slots, see DecoderServices), and which files decks and samplers
// accept at all. Failures are logged with the file's full path and never throw; a reader created
// is written to the debug output in the located form.
//
// Threads: any thread (loader threads, streaming threads, the engine thread).

#include <juce_core/juce_core.h>

class VelkFormatReader;

/// A new reader for the file (the caller owns it), or null.
VelkFormatReader* createFormatReader(const juce::File& file);

/// Whether decks and samplers accept the file: not a "._" companion file, and an extension of the
/// plain list, of the QuickTime list while QuickTime is usable, ".cda", or ".wma" when the file is
/// not protected.
bool isSupportedAudioFile(const juce::File& file);

/// The same test for a path given as UTF-8 text, as the deck and sampler nodes receive it.
bool isSupportedAudioFilePath(const char* utf8Path);
