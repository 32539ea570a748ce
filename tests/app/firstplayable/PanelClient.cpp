/*
 * Drives the fake panel process over a line protocol in which each command written is followed by
 * reading one reply, so commands and replies stay paired. Queries go through state(), which the
 * typed readers decode at their translator's offsets and the waiting methods poll repeatedly. The
 * setters build a message frame and pass it to _send() as hex; they don't wait for the engine to
 * apply it, so a caller that needs the effect must poll for it.
 */
#include "PanelClient.h"

#include "common/state/StateMessage.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TimeTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "support/WaitUntil.h"

namespace {

/// A translator command of the given number whose payload is the words and bytes in order.
template <typename... Fields>
State command(int32_t number, Fields... fields) {
  // The fold appends each field's raw bytes in argument order without padding, so the argument
  // types alone fix the layout; hence the explicit casts at the calls.
  QByteArray payload;
  (payload.append(reinterpret_cast<const char*>(&fields), sizeof fields), ...);
  return State(number, payload.constData(), payload.size());
}

}  // namespace

// Blocks until the panel's first line, which must be consumed here so that the next readLine()
// gets the reply to the first command.
PanelClient::PanelClient() : _panel({"panel", "states"}) {
  _connected = _panel.readLine() == "connected 1";
}

void PanelClient::_send(const QByteArray& frame) {
  _panel.writeLine("sendhex 0 " + frame.toHex().toStdString());
  // The reply's text is dropped, but leaving it unread would hand it to the next command.
  _panel.readLine();
}

std::optional<PanelFrame> PanelClient::state(const std::string& path) {
  _panel.writeLine("ask " + path);
  _panel.readLine();
  std::optional<PanelFrame> found;
  TestSupport::waitFor(
      [&] {
        _panel.writeLine("get " + path);
        const std::string answer = _panel.readLine();
        // Only a pending answer keeps the polling going.
        if (answer == "got pending")
          return false;
        PanelFrame frame;
        if (answer != "got none" &&
            PanelFrames::read(QByteArray::fromHex(QByteArray::fromStdString(answer.substr(4))), &frame))
          found = frame;
        // Also ends the wait for "got none" or an unreadable frame, so both return an empty
        // optional at once instead of after the timeout.
        return true;
      },
      10000);
  return found;
}

std::function<bool()> PanelClient::_shows(const std::string& path,
                                          const std::function<bool(const PanelFrame&)>& check) {
  // Path and check are captured by value because the function outlives this call's arguments; a
  // missing state counts as a failed check.
  return [this, path, check] {
    const std::optional<PanelFrame> frame = state(path);
    return frame && check(*frame);
  };
}

bool PanelClient::waitFor(const std::string& path, const std::function<bool(const PanelFrame&)>& check, int timeoutMs) {
  return TestSupport::waitFor(_shows(path, check), timeoutMs);
}

bool PanelClient::holds(const std::string& path, const std::function<bool(const PanelFrame&)>& check, int forMs) {
  return TestSupport::holds(_shows(path, check), forMs);
}

bool PanelClient::waitForStartup(int timeoutMs) {
  // The 0.999 threshold lets a float just short of 1.0 count as complete.
  return waitFor(
      "/Engine/StartupProgress",
      [](const PanelFrame& frame) { return frame.state.read<float>(NormalizedFloatTranslator::ValueOffset) >= 0.999f; },
      timeoutMs);
}

bool PanelClient::isOn(const std::string& path) {
  const std::optional<PanelFrame> frame = state(path);
  // False means either off or no state at all.
  return frame && frame->state.read<uint8_t>(TwoStateTranslator::StateOffset) != 0;
}

float PanelClient::value(const std::string& path) {
  const std::optional<PanelFrame> frame = state(path);
  return frame ? frame->state.read<float>(NormalizedFloatTranslator::ValueOffset) : 0.0f;
}

QString PanelClient::text(const std::string& path) {
  const std::optional<PanelFrame> frame = state(path);
  return frame ? frame->text() : QString();
}

QString PanelClient::choice(const std::string& path) {
  const std::optional<PanelFrame> frame = state(path);
  // The layout is validated before the index and entry are read out of it.
  if (!frame || !StringListTranslator::isValidState(frame->state))
    return QString();
  return QString::fromUtf8(
      StringListTranslator::entryBytes(frame->state, frame->state.read<int32_t>(StringListTranslator::IndexOffset)));
}

bool PanelClient::timeValid(const std::string& path) {
  const std::optional<PanelFrame> frame = state(path);
  return frame && TimeTranslator::isValidState(frame->state) &&
         frame->state.read<uint8_t>(offsetof(TimeRecord, valid)) != 0;
}

void PanelClient::setOn(const std::string& path, bool on) {
  // The payload is 4 + 1 + 1 = 6 bytes, with the switch position last.
  _send(PanelFrames::build(
      StateMessageSetViaTranslator, path,
      command(TranslatorCommand::TwoStateSet, int32_t(ChangeKind::Value), uint8_t(0), uint8_t(on ? 1 : 0))));
}

void PanelClient::press(const std::string& path) {
  setOn(path, true);
}

void PanelClient::setValue(const std::string& path, float normalized) {
  // The value sits at payload offset 8, after two 4-byte words, and is sent without clamping.
  _send(PanelFrames::build(
      StateMessageSetViaTranslator, path,
      command(TranslatorCommand::NormalizedSetValue, int32_t(ChangeKind::Value), int32_t(0), normalized)));
}

void PanelClient::choose(const std::string& path, int index) {
  // Here the index comes first and the change kind last, unlike the other two commands.
  _send(PanelFrames::build(
      StateMessageSetViaTranslator, path,
      command(TranslatorCommand::StringListSelect, int32_t(index), int32_t(0), int32_t(ChangeKind::Value))));
}

void PanelClient::sendKey(int type, int key, int scanCode, bool autoRepeat) {
  // One frame: the record behind its length word, as the panel's keyboard handler sends it.
  const QByteArray record = PanelFrames::keyRecord(type, key, scanCode, autoRepeat);
  QByteArray frame(4, '\0');
  // Little-endian whatever the host: a 20-byte record is preceded by 14 00 00 00.
  qToLittleEndian<int32_t>(record.size(), frame.data());
  // Written directly because _send() always addresses pipe 0.
  _panel.writeLine("sendhex 2 " + (frame + record).toHex().toStdString());
  _panel.readLine();
}

void PanelClient::setText(const std::string& path, const QString& text) {
  // The track name's always-send flag: loading the same file again still reaches the engine.
  _send(PanelFrames::build(StateMessageSet, path, StringTranslator::createInitialState(text.toUtf8(), 1)));
}
