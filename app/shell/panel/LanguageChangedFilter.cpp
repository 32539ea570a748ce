/*
 * Refuses a language command and shows a notice instead; once that is closed with its button, the
 * re-sent change matches the marker and passes.
 */
#include "app/shell/panel/LanguageChangedFilter.h"

LanguageChangedFilter::LanguageChangedFilter(StateMap* map, VelkScriptRoot* root)
    : ConfirmationFilter("/GUI/SelectLanguage", map, root) {}

bool LanguageChangedFilter::decide(int kind, const State& change) {
  if (kind != CommandSet || passesMarker(change)) {
    return true;
  }
  return notify(translated("A restart of Velk is necessary to apply the selected language."));
}
