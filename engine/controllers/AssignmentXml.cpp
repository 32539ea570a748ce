/*
 * Turns the texts and "Condition" elements of the controller files into assignment values and
 * back, with reading that tolerates bad input and writing that leaves out incomplete conditions.
 */
#include "engine/controllers/AssignmentXml.h"

#include <cmath>
#include <vector>

#include "engine/controllers/Assignment.h"

namespace AssignmentXml {

const char* const kInteractionWords[9] = {
    "TriggerAction", "HoldAction", "SetToValue", "ToggleValues", "ToggleDefaultAndLast",
    "HoldValue",     "IncValue",   "DecValue",   "ResetValue"};

int integerOf(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok ? value : 0;
}

float numberOf(const QString& text) {
  bool ok = false;
  const float value = text.toFloat(&ok);
  return ok && std::isfinite(value) ? value : 0.0f;
}

// Six significant digits can round: 0.12345678 is written as "0.123457", so a value read back may
// differ slightly from the one in memory.
QString numberText(float value) {
  return QString::number(double(value), 'g', 6);
}

void readConditions(const StateXmlElement& element, Assignment& assignment) {
  // An explicit stack replaces recursion; children are pushed last first, so the first one is
  // popped first and document order holds.
  std::vector<const StateXmlElement*> pending;
  for (auto child = element.children.rbegin(); child != element.children.rend(); ++child)
    pending.push_back(&*child);
  while (!pending.empty()) {
    const StateXmlElement* at = pending.back();
    pending.pop_back();
    if (at->tag == QLatin1String("Condition")) {
      const QString name = at->attribute("Name");
      const QString value = at->attribute("Value");
      if (!name.isEmpty())
        assignment.addCondition(name);
      // A name without a value still adds the condition, but writeConditions later leaves such a
      // condition out.
      if (!name.isEmpty() && !value.isEmpty())
        assignment.setConditionValue(name, value);
    }
    for (auto child = at->children.rbegin(); child != at->children.rend(); ++child)
      pending.push_back(&*child);
  }
}

void writeConditions(const Assignment& assignment, StateXmlElement& element) {
  for (const auto& condition : assignment.conditions()) {
    if (condition->name().isEmpty() || condition->value().isEmpty())
      continue;
    StateXmlElement child;
    child.tag = "Condition";
    child.attributes = {{"Name", condition->name()}, {"Value", condition->value()}};
    element.children.push_back(std::move(child));
  }
}

}  // namespace AssignmentXml
