// The genre list in its two spellings: the codes where they part, both ends of the list, and codes
// outside it.
#include <gtest/gtest.h>

#include "platform/decode/GenreNames.h"

namespace {

TEST(GenreNames, EachSpellingNamesEveryCode) {
  struct Case {
    int32_t code;
    const char* engine;
    const char* browser;
  };
  const Case cases[] = {
      {0, "Blues", "Blues"},
      {17, "Rock", "Rock"},
      {22, "Death metal", "Death Metal"},
      {40, "Alt. Rock", "AlternRock"},
      {46, "Instrumental pop", "Instrumental Pop"},
      {85, "Bebop", "Bebob"},
      {104, "Chamber music", "Chamber Music"},
      {118, "Rhythmic soul", "Rhythmic Soul"},
      {123, "A Cappella", "A capella"},
      {136, "Christian Gangsta Rap", "Christian Gangsta"},
      {140, "Contemporary Christian", "Contemporary C"},
      {147, "Synthpop", "SynthPop"},
      {148, "", ""},
      {-1, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(genreName(c.code, GenreSpelling::Engine), QString::fromLatin1(c.engine)) << c.code;
    EXPECT_EQ(genreName(c.code, GenreSpelling::Browser), QString::fromLatin1(c.browser)) << c.code;
  }
}

}  // namespace
