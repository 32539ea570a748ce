/*
 * Turns a changed child list into row insertions or removals by comparing the new names with the
 * rows shown. If either side is empty, the whole list is replaced.
 */
#include "app/panel/VelkChildListPropertyModel.h"

#include "common/state/translators/ChildListTranslator.h"

void VelkChildListPropertyModel::stateChanged(Property* changed) {
  Property* property = changedFollowedProperty(changed);
  ilx::RefPtr<ChildListTranslator> children = property ? property->childListTranslator() : nullptr;
  if (!children)
    return;
  QStringList old = stringList();
  const QStringList names = children->children();
  if (old.isEmpty() || names.isEmpty()) {
    setStringList(names);
    return;
  }
  if (names.size() > old.size()) {
    const int first = old.size();
    insertRows(first, names.size() - old.size());
    for (int row = first; row < names.size(); ++row)
      setData(index(row), names.at(row), Qt::DisplayRole);
    return;
  }
  if (names.size() == old.size())
    return;
  // Both lists are walked in step. From A, B, C to A, C: A matches, B is removed, then C matches.
  // Shrinking old along with the model keeps i valid for both.
  int j = 0;
  for (int i = 0; i < old.size();) {
    const QString next = j < names.size() ? names.at(j) : QString();
    if (old.at(i) == next) {
      ++j;
      ++i;
    } else {
      removeRows(i, 1);
      old.removeAt(i);
    }
  }
}
