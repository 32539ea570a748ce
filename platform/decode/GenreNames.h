#pragma once
// Names of the numeric genre codes that tags may carry (the ID3v1 list with its extension, 148
// entries), in the two spellings the program uses. Each caller keeps its own rule for which text
// is a code.

#include <QString>
#include <cstdint>

enum class GenreSpelling {
  /// The engine's tag reader: "Death metal", "Bebop", "Synthpop".
  Engine,
  /// The browser's tag reader: "Death Metal", "Bebob", "SynthPop".
  Browser
};

/// The name of code 0 to 147 in spelling; empty for any other code.
QString genreName(int32_t code, GenreSpelling spelling);
