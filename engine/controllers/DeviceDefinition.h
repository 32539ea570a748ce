#pragma once
// What a controller's device definition file gives its MIDI device: the messages it sends when it
// opens, synchronizes and closes, and the controls it offers with the messages they use.

#include <QString>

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
