/*
 * Judges a proposed focus index from its raw state and, for index 2, from the song table's row
 * count at that moment.
 */
#include "app/browser/BrowserCurrentViewFilter.h"

#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "common/state/translators/StringListTranslator.h"

BrowserCurrentViewFilter::BrowserCurrentViewFilter(VelkBrowserController* controller) : _controller(controller) {}

bool BrowserCurrentViewFilter::filter(int kind, const State& proposed) {
  if (kind != PlainSet)
    return true;
  // A state too short to hold an index passes unread.
  if (proposed.size() < StringListTranslator::MinimumStateSize)
    return true;
  // Read as unsigned, a negative index is out of range too.
  const auto index = static_cast<quint32>(proposed.read<int32_t>(StringListTranslator::IndexOffset));
  if (index > 4)
    return false;
  // Index 2 is also refused while there is no controller.
  return index != 2 || (_controller && _controller->tableModel()->rowCount() > 0);
}
