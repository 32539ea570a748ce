// The default lookups of the assignment learner over "DefaultAssignments.xml": a learned
// assignment knows only its control and its target; everything else (interaction, range,
// resolutions, soft takeover, conditions, feedback mode) comes from the default element that its
// target path, message tag and target kind pick. The file is read anew for every lookup, so an
// edited file takes effect at the next learn.

#include <QtGlobal>

#include "engine/controllers/Assignment.h"
#include "engine/controllers/AssignmentLearner.h"
#include "engine/controllers/ControllerXmlFormat.h"

namespace {

constexpr char kCatchAll[] = "DefaultPath";

/// The elements named tag below element (not element itself), depth first in document order.
std::vector<const StateXmlElement*> below(const StateXmlElement* element, const QString& tag) {
  std::vector<const StateXmlElement*> found;
  if (!element)
    return found;
  const QByteArray name = tag.toUtf8();
  for (const StateXmlElement& child : element->children)
    for (const StateXmlElement* match : ControllerXml::findAll(child, name.constData()))
      found.push_back(match);
  return found;
}

/// The first element named tag at or below element, depth first in document order; null when
/// there is none. The reader bounds the depth.
const StateXmlElement* first(const StateXmlElement& element, const QString& tag) {
  if (element.tag == tag)
    return &element;
  for (const StateXmlElement& child : element.children)
    if (const StateXmlElement* found = first(child, tag))
      return found;
  return nullptr;
}

}  // namespace

void AssignmentLearner::setDefaultAssignmentsPath(const QString& folder) {
  _checkThread();
  _defaultAssignmentsPath = folder + "/DefaultAssignments.xml";
}

std::unique_ptr<StateXmlElement> AssignmentLearner::_readDefaults() const {
  return ControllerXml::readFile(_defaultAssignmentsPath, "Learner: Cannot open DefaultAssignments.xml !",
                                 "Learner: Cannot init DefaultAssignments dom document!");
}

QString AssignmentLearner::targetKey(const QString& targetPath, int* deck) {
  QString key = targetPath;
  key.remove('/').remove('\\');
  *deck = 0;
  for (int n = 1; n <= 4; ++n) {
    const QString named = QString("Deck%1").arg(n);
    const int at = key.indexOf(named);
    if (at >= 1) {
      key.replace(at, named.size(), "DeckN");
      *deck = n;
    }
  }
  return key;
}

Assignment* AssignmentLearner::applyDefaultAssignment(Assignment* assignment, const QString& messageTag,
                                                      const QString& targetPath, const QString& targetKind) {
  _checkThread();
  if (_lookupBusy || !assignment || messageTag.isEmpty() || targetPath.isEmpty() || targetKind.isEmpty())
    return nullptr;
  _lookupBusy = true;
  struct Release {
    bool& busy;
    ~Release() { busy = false; }
  } release{_lookupBusy};

  const std::unique_ptr<StateXmlElement> document = _readDefaults();
  if (!document)
    return nullptr;
  int deck = 0;
  const QString key = targetKey(targetPath, &deck);
  const StateXmlElement* catchAll = first(*document, kCatchAll);

  // The target's own group first; the catch-all group for whatever the group lacks.
  std::vector<const StateXmlElement*> messages = below(first(*document, key), messageTag);
  if (messages.empty())
    messages = below(catchAll, messageTag);
  if (messages.empty())
    return nullptr;
  std::vector<const StateXmlElement*> kinds = below(messages.front(), targetKind);
  if (kinds.empty() && catchAll) {
    messages = below(catchAll, messageTag);
    if (!messages.empty())
      kinds = below(messages.front(), targetKind);
  }
  if (kinds.empty())
    return nullptr;

  QString shownPath = targetPath;
  shownPath.remove('/').remove('\\');
  qDebug("Learner: Found Default Assignment for %s %s %s", qUtf8Printable(messageTag), qUtf8Printable(shownPath),
         qUtf8Printable(targetKind));

  // A default written for "DeckN" conditions follows the deck of the target.
  StateXmlElement chosen = *kinds.front();
  if (deck != 0) {
    std::vector<StateXmlElement*> pending{&chosen};
    while (!pending.empty()) {
      StateXmlElement* at = pending.back();
      pending.pop_back();
      for (StateXmlElement& child : at->children)
        pending.push_back(&child);
      if (at == &chosen || at->tag != QLatin1String("Condition"))
        continue;
      for (auto& [attribute, value] : at->attributes) {
        if (attribute != QLatin1String("Name"))
          continue;
        const int position = value.indexOf("DeckN");
        if (position >= 1)
          value.replace(position, 5, QString("Deck%1").arg(deck));
      }
    }
  }
  assignment->readXml(chosen);
  return assignment;
}

Assignment* AssignmentLearner::applyDefaultSetup(Assignment* assignment, const QString& setupName) {
  _checkThread();
  if (setupName.isEmpty() || !assignment)
    return assignment;
  const std::unique_ptr<StateXmlElement> document = _readDefaults();
  if (!document)
    return assignment;
  if (const StateXmlElement* setup = first(*document, setupName)) {
    qDebug("Learner: Found Default Assignment for %s", qUtf8Printable(setupName));
    assignment->readXml(*setup);
  }
  return assignment;
}
