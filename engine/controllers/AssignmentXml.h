#pragma once
// The reading and writing rules that the assignment elements of the controller files share: codes
// written as words, decimal integers and numbers that fall back to 0, the shortest number text,
// and the "Condition" child elements.

#include <QString>
#include <cstddef>

#include "common/state/files/StateXmlDocument.h"

class Assignment;

namespace AssignmentXml {

/// The position of word in words, or -1.
template <std::size_t N>
int codeOf(const QString& word, const char* const (&words)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (word == QLatin1String(words[i]))
      return int(i);
  return -1;
}

/// The word of code, empty outside the list.
template <std::size_t N>
QString wordOf(int code, const char* const (&words)[N]) {
  return code >= 0 && std::size_t(code) < N ? QString(words[code]) : QString();
}

/// The words of the button and key interactions, indexed by AssignmentRecord::Interaction.
extern const char* const kInteractionWords[9];

/// A decimal integer; 0 for a text that is none.
int integerOf(const QString& text);
/// A number; 0 for a text that is none or not finite ("nan", "inf", "1e40").
float numberOf(const QString& text);
/// Single precision in the shortest general form, up to six significant digits.
QString numberText(float value);

/// Adds every "Condition" element below element (depth first, in document order) with a non-empty
/// "Name" to the assignment, and sets its value when "Value" is not empty too.
void readConditions(const StateXmlElement& element, Assignment& assignment);
/// One "Condition" child per condition of the assignment whose name and value are both set.
void writeConditions(const Assignment& assignment, StateXmlElement& element);

}  // namespace AssignmentXml
