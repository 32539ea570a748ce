#pragma once
// What the engine knows of controller hardware, from two kinds of XML file: the known-device list
// ("KnownMIDIDevices.xml": the identity requests to send and, per model, how to recognise it and
// which definition file describes it) and a model's device definition file (the messages its MIDI
// device sends when it opens, synchronizes and closes, the controls it offers, and its translator
// plug-in). Both are read through the bounded controller XML reader; a file it refuses is a parse
// failure and the reader keeps what it had.
//
// Hex byte text: two hex digits per byte, one space between bytes ("7E 7F 06 01"); a system-
// exclusive text leaves out F0 and F7; an answer pattern may use "??" for any byte.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct StateXmlElement;

/// One message of an initialisation, release or synchronize list.
struct DeviceMessage {
  enum Kind { Sysex = 0, CC = 1 };
  /// Sysex: hex byte text without F0 and F7 ("7E 7F 06 01"); CC: "cc nn vv" (channel from 0).
  int kind = Sysex;
  QString text;
};

/// One control of the definition.
struct MIDIMessageDefinition {
  enum MsgType { CC = 0, Note, Pitch, Number, Text, Time };
  bool isInput = true;
  int msgType = CC;
  QString name;
  /// The default setup for assignments learned on this control.
  QString defSetup;
  int index = -1;
  /// -1: any channel.
  int channel = -1;
  /// 0 or more: the message index of the feedback output made when the control is learned.
  int feedbackIndex = -1;
  /// 0 none, 1 left, 2 right.
  int deck = 0;
};

/// The content of one device definition file.
struct DeviceDefinition {
  std::vector<DeviceMessage> init;
  std::vector<DeviceMessage> release;
  std::vector<DeviceMessage> sync;
  std::vector<MIDIMessageDefinition> inputs;
  std::vector<MIDIMessageDefinition> outputs;
  /// The translator library's file name in the translator folder; empty for none.
  QString translatorName;

  /// Replaces the content by the file's; false (and empty) when it cannot be opened or read.
  bool read(const QString& path);
  /// One control element (isInput is left to the caller).
  static MIDIMessageDefinition parseMessageDefinition(const StateXmlElement& element);
};

/// One model of the known-device list; every field is empty when its attribute is absent.
struct KnownDevice {
  QString name;
  /// Pattern of the model's answer to an identity request.
  QString idRequestAnswer;
  /// "+"-joined terms that a port name must contain, "!"-prefixed ones it must not.
  QString driverNameContains;
  /// The definition file, relative to the definition folder.
  QString deviceInfo;
};

/// The known-device list.
class KnownDeviceList {
public:
  /// Replaces the lists by the file's; false (and the lists kept) when it cannot be opened or read.
  bool read(const QString& path);
  const std::vector<KnownDevice>& devices() const { return _devices; }
  /// The identity requests to send, as hex byte text, in document order.
  const QStringList& identityRequests() const { return _requests; }

  /// The first model whose answer pattern matches the system-exclusive data (without F0 and F7).
  const KnownDevice* matchAnswer(const uint8_t* bytes, int length) const;
  /// The first model whose driver-name terms match the port name.
  const KnownDevice* matchDriverName(const QString& portName) const;

  /// The positive (negative false) or the "!"-prefixed (negative true, without the "!") terms; an
  /// empty term ends the list.
  static QStringList splitDriverNameTerms(const QString& text, bool negative);
  /// Whether an answer pattern matches: at least two characters, enough bytes, every token equal
  /// to its byte or "??".
  static bool answerMatches(const QString& pattern, const uint8_t* bytes, int length);

private:
  std::vector<KnownDevice> _devices;
  QStringList _requests;
};

namespace HexByteText {
/// The tokens of a hex byte text: while more than two characters remain, up to the next space.
QStringList tokens(const QString& text);
/// The bytes; false when a token is not a hex byte or there is none.
bool bytes(const QString& text, std::vector<uint8_t>* bytes);
}  // namespace HexByteText
