#pragma once
// Names of the numeric genre codes that tags may carry (the ID3v1 list with its 148 entries).

#include <QString>
#include <cstdint>

/// The name of code 0 to 147 ("Blues" to "Synthpop"); empty for any other code.
QString genreName(int32_t code);
