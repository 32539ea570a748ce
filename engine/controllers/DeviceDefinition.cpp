/*
 * Turns the two kinds of controller XML file into plain records and matches hardware against them.
 * A definition file becomes message lists and controls; the known-device list becomes identity
 * requests and models, which are compared with an identity answer or a port name. Models are tried
 * in file order and the first match wins, so their order in the file is their priority. The hex
 * byte tokenizer serves both the check of requests and the answer patterns.
 */
#include "engine/controllers/DeviceDefinition.h"

#include <QtGlobal>

#include "engine/controllers/AssignmentXml.h"
#include "engine/controllers/ControllerXmlFormat.h"

namespace {

constexpr const char* kCannotParse = "DeviceHandler: Cannot init dom document!";
// The order mirrors MIDIMessageDefinition::MsgType, CC at 0 to Time at 5, because the code looked
// up here is stored as msgType unchanged.
const char* const kMsgTypes[] = {"CC", "Note", "Pitch", "Number", "Text", "Time"};

/// A decimal attribute: fallback when absent, 0 when it is no number.
int integerAttribute(const StateXmlElement& element, const char* name, int fallback) {
  const QString value = element.attribute(name);
  return value.isNull() ? fallback : AssignmentXml::integerOf(value);
}

/// The messages of every kind element below group, in document order.
void appendMessages(const StateXmlElement& group, DeviceMessage::Kind kind, const char* logFormat,
                    std::vector<DeviceMessage>* list) {
  // The search covers the whole subtree, so a message wrapped in further elements inside the group
  // still counts.
  for (const StateXmlElement* element : ControllerXml::findAll(group, kind == DeviceMessage::Sysex ? "Sysex" : "CC")) {
    // Only the first text child counts; the reader keeps an element's texts joined.
    DeviceMessage message{kind, QString::fromUtf8(element->text)};
    // logFormat is used as a format and must hold exactly one %s, for the message text.
    qDebug(logFormat, qUtf8Printable(message.text));
    list->push_back(message);
  }
}

}  // namespace

// ---- hex byte text ---------------------------------------------------------------------------------

QStringList HexByteText::tokens(const QString& text) {
  // Positions into the text, never copies of what remains: a long message stays linear.
  QStringList tokens;
  const int size = text.size();
  int start = 0;
  while (start < size) {
    // A rest of one or two characters is the last token and is taken whole. "7E 7F 06" gives "7E"
    // from 0, "7F" from 3, and at 6 only two characters remain, so "06" ends the list. Two spaces
    // in a row produce an empty token.
    const int space = size - start > 2 ? text.indexOf(' ', start) : -1;
    const int end = space < 0 ? size : space;
    tokens << text.mid(start, end - start);
    start = space < 0 ? size : space + 1;
  }
  return tokens;
}

// Appends to the vector without clearing it. When a later token fails, the bytes before it have
// already been added, so a caller must drop the vector on false.
bool HexByteText::bytes(const QString& text, std::vector<uint8_t>* bytes) {
  const QStringList all = tokens(text);
  for (const QString& token : all) {
    bool ok = false;
    const uint value = token.toUInt(&ok, 16);
    // An empty token fails the conversion, and "1FF" (511) converts but does not fit a byte.
    if (!ok || value > 0xFF)
      return false;
    bytes->push_back(uint8_t(value));
  }
  // An empty text has no tokens, so the loop finds nothing wrong and this turns the result into
  // false.
  return !all.isEmpty();
}

// ---- device definition -----------------------------------------------------------------------------

bool DeviceDefinition::read(const QString& path) {
  *this = DeviceDefinition();
  std::unique_ptr<StateXmlElement> document =
      ControllerXml::readFile(path, "DeviceHandler: Cannot open DeviceInfoFile %s !", kCannotParse);
  if (!document)
    return false;
  for (const StateXmlElement* group : ControllerXml::findAll(*document, "InitialisationMessage")) {
    // Document order holds only within one kind: each initialisation group gives its
    // system-exclusive messages first and then its CC messages. The release groups below do it the
    // other way round.
    appendMessages(*group, DeviceMessage::Sysex, "DeviceHandler: found init message for device: sysex-msg: %s", &init);
    appendMessages(*group, DeviceMessage::CC, "DeviceHandler: found init message for device: cc-msg: %s", &init);
  }
  for (const StateXmlElement* group : ControllerXml::findAll(*document, "ReleaseMessage")) {
    appendMessages(*group, DeviceMessage::CC, "DeviceHandler: found release message for device: cc-msg: %s", &release);
    appendMessages(*group, DeviceMessage::Sysex, "DeviceHandler: found release message for device: sysex-msg: %s",
                   &release);
  }
  for (const StateXmlElement* group : ControllerXml::findAll(*document, "SynchronizeMessage")) {
    appendMessages(*group, DeviceMessage::Sysex, "DeviceHandler: found synchronize message for device: sysex-msg: %s",
                   &sync);
    appendMessages(*group, DeviceMessage::CC, "DeviceHandler: found synchronize message for device: cc-msg: %s", &sync);
  }
  for (const StateXmlElement* element : ControllerXml::findAll(*document, "InputMIDIMessage")) {
    inputs.push_back(parseMessageDefinition(*element));
    inputs.back().isInput = true;
  }
  for (const StateXmlElement* element : ControllerXml::findAll(*document, "OutputMIDIMessage")) {
    outputs.push_back(parseMessageDefinition(*element));
    outputs.back().isInput = false;
  }
  const std::vector<const StateXmlElement*> translators = ControllerXml::findAll(*document, "TranslatorDLL");
  // Only the first TranslatorDLL element counts; further ones are ignored.
  if (!translators.empty())
    translatorName = translators.front()->attribute("name");
  return true;
}

MIDIMessageDefinition DeviceDefinition::parseMessageDefinition(const StateXmlElement& element) {
  MIDIMessageDefinition definition;
  // A negative code is raised to 0, so it ends up as CC.
  definition.msgType = qMax(0, AssignmentXml::codeOf(element.attribute("MsgType"), kMsgTypes));
  definition.name = element.attribute("Name");
  definition.defSetup = element.attribute("DefSetup");
  definition.index = integerAttribute(element, "Index", -1);
  definition.channel = integerAttribute(element, "Channel", -1);
  definition.feedbackIndex = integerAttribute(element, "FeedbackIndex", -1);
  const QString deck = element.attribute("Deck");
  // The comparison is case-sensitive: "left" gives 0, no deck, just like an absent attribute.
  definition.deck = deck == QLatin1String("Left") ? 1 : deck == QLatin1String("Right") ? 2 : 0;
  return definition;
}

// ---- known-device list -----------------------------------------------------------------------------

bool KnownDeviceList::read(const QString& path) {
  qDebug("read known devices file: %s", qUtf8Printable(path));
  std::unique_ptr<StateXmlElement> document =
      ControllerXml::readFile(path, "DeviceHandler: Cannot open assignment file %s !", kCannotParse);
  if (!document)
    return false;
  QStringList requests;
  for (const StateXmlElement* element : ControllerXml::findAll(*document, "IdRequest")) {
    const QString message = element->attribute("message");
    qDebug("ControllerDeviceHandler: found IdRequest %s", qUtf8Printable(message));
    // Up to two characters, at most a single byte such as "7E", are skipped without a warning.
    if (message.size() <= 2)
      continue;
    // A request that is no hex byte text would go out as an empty system-exclusive message.
    std::vector<uint8_t> bytes;
    if (!HexByteText::bytes(message, &bytes)) {
      qWarning("DeviceHandler: IdRequest \"%s\" is no hex byte text, not sent", qUtf8Printable(message));
      continue;
    }
    // The text itself is kept; the converted bytes served only as the check.
    requests << message;
  }
  std::vector<KnownDevice> devices;
  for (const StateXmlElement* element : ControllerXml::findAll(*document, "Device"))
    devices.push_back({element->attribute("name"), element->attribute("IdRequestAnswer"),
                       element->attribute("DriverNameContains"), element->attribute("deviceInfo")});
  _requests = requests;
  // Replacing the vector invalidates every KnownDevice pointer that the match methods returned
  // earlier, so callers must not hold one across a successful read.
  _devices = std::move(devices);
  return true;
}

const KnownDevice* KnownDeviceList::matchAnswer(const uint8_t* bytes, int length) const {
  for (const KnownDevice& device : _devices)
    if (answerMatches(device.idRequestAnswer, bytes, length))
      return &device;
  return nullptr;
}

const KnownDevice* KnownDeviceList::matchDriverName(const QString& portName) const {
  for (const KnownDevice& device : _devices) {
    // matches starts as true, so a model without terms would otherwise claim every port.
    if (device.driverNameContains.isEmpty())
      continue;
    bool matches = true;
    // All positive terms must occur and no negative one may, ignoring case. "ABC+!XYZ" accepts the
    // port "abc 1" and refuses "abc xyz". A list of negative terms alone accepts every port that
    // contains none of them.
    for (const QString& term : splitDriverNameTerms(device.driverNameContains, false))
      matches = matches && portName.contains(term, Qt::CaseInsensitive);
    for (const QString& term : splitDriverNameTerms(device.driverNameContains, true))
      matches = matches && !portName.contains(term, Qt::CaseInsensitive);
    if (matches)
      return &device;
  }
  return nullptr;
}

QStringList KnownDeviceList::splitDriverNameTerms(const QString& text, bool negative) {
  QStringList terms;
  const int size = text.size();
  int start = 0;
  while (start < size) {
    // As with the hex tokens, a rest of one or two characters is not searched: "AB+C" gives "AB"
    // and "C", but "A+" stays one term including its plus.
    const int plus = size - start > 2 ? text.indexOf('+', start) : -1;
    const int end = plus < 0 ? size : plus;
    // In "AB++CD" the second term starts on a plus and is empty, so the loop ends with "AB" alone
    // and "CD" is ignored.
    if (end == start)
      break;
    const QStringRef term = text.midRef(start, end - start);
    const bool isNegative = term.startsWith('!');
    // A lone "!" names nothing: every port name would contain it.
    if (isNegative == negative && term.size() > (negative ? 1 : 0))
      terms << (negative ? term.mid(1) : term).toString();
    start = plus < 0 ? size : plus + 1;
  }
  return terms;
}

bool KnownDeviceList::answerMatches(const QString& pattern, const uint8_t* bytes, int length) {
  if (pattern.size() < 2 || length < pattern.size() / 3 + 1)
    return false;
  const QStringList tokens = HexByteText::tokens(pattern);
  for (int i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == QLatin1String("??")) {
      if (i >= length)
        return false;
      continue;
    }
    bool ok = false;
    const uint value = tokens[i].toUInt(&ok, 16);
    // The index check must come before bytes[i] is read, since one-digit tokens outnumber the
    // estimate above: "7 E 0 1" passes with 3 bytes but has 4 tokens.
    if (!ok || i >= length || value != bytes[i])
      return false;
  }
  return true;
}
