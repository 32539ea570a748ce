/*
 * Keeps a value in 0..1 together with its range, step, scale and display format, and converts
 * between that position and real units. Writers compute a payload from the current state and send
 * a command; translateState checks it and applies it to a deep copy, and emitStateChanged then
 * announces every field. setString is the exception and sets a changed state directly. Controllers
 * identify themselves by a source number, and translateState uses it with the soft value and the
 * picked-up flag to decide whether a controller may move the value yet. Display text goes through
 * a strict parser before snprintf sees any of it.
 */
#include "common/state/translators/NormalizedFloatTranslator.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace ControllerState;

namespace {

// Infinities end at the nearest bound. Because not a number passes through, code that stores the
// result has to test for it separately.
float clampUnit(float v) {
  // NaN stays NaN: std::clamp compares, and both comparisons are false.
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The float fields of the layout that hold numbers (value to step).
constexpr int kNumberFields[] = {
    NormalizedFloatTranslator::ValueOffset,     NormalizedFloatTranslator::DefaultOffset,
    NormalizedFloatTranslator::SoftValueOffset, NormalizedFloatTranslator::StoredValueOffset,
    NormalizedFloatTranslator::MinimumOffset,   NormalizedFloatTranslator::MaximumOffset,
    NormalizedFloatTranslator::StepOffset};
// The fields that hold a normalized value.
constexpr int kUnitFields[] = {NormalizedFloatTranslator::ValueOffset, NormalizedFloatTranslator::DefaultOffset,
                               NormalizedFloatTranslator::SoftValueOffset,
                               NormalizedFloatTranslator::StoredValueOffset};

State command(int type, int size) {
  return State(type, size);
}

// A display format split into literal text around one floating conversion.
struct DisplayFormat {
  // Prefix and suffix hold decoded text in which "%%" is already "%". They must be joined to the
  // number afterwards and never be handed to snprintf.
  QByteArray prefix;
  QByteArray conversion;  // "%" flags width .precision letter, built by us
  QByteArray suffix;
};

// Accepts at most 31 characters with exactly one %[flags][width][.prec][eEfFgG] and %% escapes;
// a lone % at the very end is read as a literal percent sign (Velk's own "%.0f %").
bool parseDisplayFormat(const QByteArray& format, DisplayFormat* parsed) {
  constexpr int kMaxLength = NormalizedFloatTranslator::FormatFieldSize - 1;
  if (format.isEmpty() || format.size() > kMaxLength)
    return false;
  bool haveConversion = false;
  // Points at the part that receives literal text: the prefix until the conversion has been read,
  // then the suffix.
  QByteArray* literal = &parsed->prefix;
  const int n = format.size();
  int i = 0;
  while (i < n) {
    const char c = format[i];
    if (c == '\0')
      return false;
    if (c != '%') {
      literal->append(c);
      ++i;
      continue;
    }
    // Must come before the look at format[i + 1]. "%.0f %" is split into the conversion "%.0f" and
    // the suffix " %", so 45 is shown as "45 %".
    if (i + 1 == n) {  // lone trailing percent sign
      literal->append('%');
      ++i;
      continue;
    }
    if (format[i + 1] == '%') {
      literal->append('%');
      i += 2;
      continue;
    }
    // snprintf is given one number only; a second conversion would read an argument that was not
    // passed.
    if (haveConversion)
      return false;
    // The conversion is rebuilt from accepted characters alone. A "*" or a length modifier such as
    // "L" is refused, as either would make snprintf expect other arguments than one double.
    QByteArray spec("%");
    ++i;
    int flags = 0;
    // strchr also finds the terminating zero of its search string, so a zero character needs its
    // own test here and at the conversion letter. In "%05.1f" the 0 is taken as a flag and the 5
    // as the width.
    while (i < n && std::strchr("-+ #0", format[i]) && format[i] != '\0') {
      if (++flags > 5)
        return false;
      spec.append(format[i++]);
    }
    int digits = 0;
    while (i < n && format[i] >= '0' && format[i] <= '9') {
      if (++digits > 2)
        return false;
      spec.append(format[i++]);
    }
    if (i < n && format[i] == '.') {
      spec.append(format[i++]);
      // Width and precision are counted separately, two digits each. A dot without digits is
      // accepted, and printf reads it as precision 0.
      digits = 0;
      while (i < n && format[i] >= '0' && format[i] <= '9') {
        if (++digits > 2)
          return false;
        spec.append(format[i++]);
      }
    }
    if (i >= n || !std::strchr("eEfFgG", format[i]) || format[i] == '\0')
      return false;
    spec.append(format[i++]);
    parsed->conversion = spec;
    haveConversion = true;
    literal = &parsed->suffix;
  }
  // Text without any conversion is refused too, since it would not show the value.
  return haveConversion;
}

}  // namespace

// ---- creation and checks --------------------------------------------------------------------------

State NormalizedFloatTranslator::createInitialState(float value, float defaultValue, float minimum, float maximum,
                                                    float step, const char* format, int scale, int extraBytes) {
  // Extra bytes follow the common layout, and a negative count is taken as none. The validity
  // checks ask for at least StateSize, so longer states pass.
  State state(StateType::NormalizedFloat, StateSize + std::max(0, extraBytes));
  writeInitialHeader(state);
  state.write<float>(ValueOffset, value);
  state.write<float>(DefaultOffset, defaultValue);
  // The soft value starts on the value, so there is no gap between them. The stored value starts
  // as the default, so a recall before any store gives the default.
  state.write<float>(SoftValueOffset, value);
  state.write<float>(StoredValueOffset, defaultValue);
  state.write<float>(MinimumOffset, minimum);
  state.write<float>(MaximumOffset, maximum);
  state.write<float>(StepOffset, step);
  state.write<int32_t>(ScaleOffset, scale);
  const size_t length = format ? std::strlen(format) : 0;
  // The text must leave room for its ending zero. An overlong one is dropped whole, because
  // cutting it could split the conversion.
  if (length >= static_cast<size_t>(FormatFieldSize)) {
    qWarning("Error: Format string to long ( %s )", format);
  } else if (length > 0) {
    std::memcpy(state.data() + FormatOffset, format, length);
  }
  return state;
}

bool NormalizedFloatTranslator::isValidState(const State& state) {
  return state.type() == StateType::NormalizedFloat && state.size() >= StateSize && state.data() &&
         hasFiniteRange(state);
}

// Looks only at minimum, maximum and step. The four normalized fields are left out because the
// reload command replaces not a number there and limits the rest.
bool NormalizedFloatTranslator::hasFiniteRange(const State& state) {
  return hasLayout(state) && std::isfinite(state.read<float>(MinimumOffset)) &&
         std::isfinite(state.read<float>(MaximumOffset)) && std::isfinite(state.read<float>(StepOffset));
}

bool NormalizedFloatTranslator::hasFiniteNumbers(const State& state) {
  if (!hasLayout(state))
    return false;
  for (int offset : kNumberFields)
    if (!std::isfinite(state.read<float>(offset)))
      return false;
  return true;
}

bool NormalizedFloatTranslator::hasLayout(const State& state) {
  return state.size() >= StateSize && state.data();
}

QByteArray NormalizedFloatTranslator::formatOf(const State& state) {
  if (!hasLayout(state))
    return QByteArray();
  const char* field = state.data() + FormatOffset;
  // The search for the ending zero stops at the end of the field, so a field filled to its last
  // byte does not run on into what follows.
  return QByteArray(field, static_cast<int>(qstrnlen(field, FormatFieldSize)));
}

bool NormalizedFloatTranslator::isSafeDisplayFormat(const QByteArray& format) {
  DisplayFormat parsed;
  return parseDisplayFormat(format, &parsed);
}

QString NormalizedFloatTranslator::formatDisplayValue(const QByteArray& format, double value) {
  // An empty format means no text at all, while a refused one still shows the number, using "%g".
  if (format.isEmpty())
    return QString();
  DisplayFormat parsed;
  if (!parseDisplayFormat(format, &parsed)) {
    // The parser may have filled the prefix before it refused: "a%d" leaves "a" behind. Starting
    // afresh drops such remains.
    parsed = DisplayFormat();
    parsed.conversion = "%g";
  }
  // Widths and precisions have at most two digits, so 512 bytes hold any result; snprintf bounds
  // the write regardless.
  char number[512];
  const int written = std::snprintf(number, sizeof number, parsed.conversion.constData(), value);
  QByteArray text = parsed.prefix;
  // snprintf returns the length the full text would have had, not what it wrote, and a negative
  // number on failure; hence this test and the limit on the appended length.
  if (written > 0)
    text.append(number, std::min(written, static_cast<int>(sizeof number) - 1));
  text.append(parsed.suffix);
  return QString::fromUtf8(text);
}

float NormalizedFloatTranslator::roundToStep(float value, float step) {
  // The negated test also lets a step that is not a number mean no rounding.
  if (!(step > 0.0f))
    return value;
  // Everything closer to zero than one step becomes 0: with step 0.5, 0.4 gives 0 although 0.5 is
  // nearer. Beyond that the nearest multiple is taken, so 1.3 / 0.5 + 0.5 = 3.1 is cut to 3 and
  // gives 1.5.
  if (std::fabs(value) < step)
    return 0.0f;
  return step * std::floor(value / step + 0.5f);
}

// ---- conversions ----------------------------------------------------------------------------------

float NormalizedFloatTranslator::unnormalize(const State& state, float v) {
  const float min = state.read<float>(MinimumOffset);
  const float max = state.read<float>(MaximumOffset);
  const float step = state.read<float>(StepOffset);
  const int scale = state.read<int32_t>(ScaleOffset);
  float result;
  // Centred joins two straight halves at 0: with -12..6, 0.25 gives -6 and 0.75 gives 3. Decibel
  // ignores minimum and maximum: 1 gives 0, 0.5 about -6.02, and 0 gives minus infinity. Otherwise
  // the range is spread evenly.
  if (scale == Centred)
    result = v <= 0.5f ? min * (1.0f - 2.0f * v) : max * 2.0f * (v - 0.5f);
  else if (scale == Decibel)
    result = 20.0f * std::log10(v);
  else
    result = min + (max - min) * v;
  // In a range that reaches below zero, tiny remainders are set to exactly 0; otherwise -0.004
  // would print as "-0.0" with one decimal. The band is ten times narrower when the range spans 2
  // or less.
  if (min < 0.0f) {
    const float d = max - min > 2.0f ? 0.0095f : 0.00095f;
    if (result > -d && result < d)
      result = 0.0f;
  }
  if (step > 0.0f)
    result = roundToStep(result, step);
  return result;
}

float NormalizedFloatTranslator::normalize(const State& state, float x) {
  // The inverse of unnormalize, apart from its rounding and its snap to zero. Input outside the
  // range ends at the nearest end.
  const float min = state.read<float>(MinimumOffset);
  const float max = state.read<float>(MaximumOffset);
  const int scale = state.read<int32_t>(ScaleOffset);
  if (scale == Centred) {
    // With -12..6, -6 gives 6 / 24 = 0.25 and 3 gives 3 / 12 + 0.5 = 0.75. Zero takes the lower
    // branch and gives 0.5, where the halves meet.
    const float n = x <= 0.0f ? (x - min) / (-2.0f * min) : x / (2.0f * max) + 0.5f;
    return clampUnit(n);
  }
  if (scale == Decibel)
    return clampUnit(std::pow(10.0f, x * 0.05f));
  x = std::max(min, std::min(max, x));
  // An empty range would divide by zero, so it maps everything to 0.
  if (max == min)
    return 0.0f;
  return (x - min) / (max - min);
}

// ---- readers ----------------------------------------------------------------------------------------

float NormalizedFloatTranslator::value() {
  return propertyState().read<float>(ValueOffset);
}
float NormalizedFloatTranslator::defaultValue() {
  return propertyState().read<float>(DefaultOffset);
}
float NormalizedFloatTranslator::softValue() {
  return propertyState().read<float>(SoftValueOffset);
}
bool NormalizedFloatTranslator::showSoft() {
  return propertyState().read<uint8_t>(ShowSoftOffset) != 0;
}
float NormalizedFloatTranslator::minimum() {
  return propertyState().read<float>(MinimumOffset);
}
float NormalizedFloatTranslator::maximum() {
  return propertyState().read<float>(MaximumOffset);
}
int NormalizedFloatTranslator::changeKind() {
  return propertyState().read<int32_t>(ChangeKindOffset);
}
bool NormalizedFloatTranslator::flashing() {
  return propertyState().read<uint8_t>(FlashingOffset) != 0;
}
bool NormalizedFloatTranslator::editable() {
  return propertyState().read<uint8_t>(EditableOffset) != 0;
}

float NormalizedFloatTranslator::unnormalizedValue() {
  // Value, range and scale are taken from one State object instead of fetching the property state
  // for each.
  const State state = propertyState();
  return unnormalize(state, state.read<float>(ValueOffset));
}

float NormalizedFloatTranslator::zeroValue() {
  // Where real zero lies on the 0..1 scale: 0.5 for -12..12. For 1..5 it is 0, because zero is
  // first moved up to the minimum.
  return clampUnit(normalize(propertyState(), 0.0f));
}

QString NormalizedFloatTranslator::string() {
  const State state = propertyState();
  return formatDisplayValue(formatOf(state), static_cast<double>(unnormalize(state, state.read<float>(ValueOffset))));
}

// ---- writers ----------------------------------------------------------------------------------------

void NormalizedFloatTranslator::setValue(float v, int source, int changeKind) {
  const State state = propertyState();
  v = clampUnit(v);
  // Stepping is done by the sender, as translateState stores what it is given. In an even range
  // 0..10 with step 1, 0.46 becomes 4.6, then 5, then 0.5. Without a step the round trip is
  // skipped, since it could only add rounding errors.
  if (state.read<float>(StepOffset) > 0.0f)
    v = normalize(state, unnormalize(state, v));
  // Payload of the set command: change kind at 0, source at 4, normalized value at 8.
  // translateState reads the same offsets.
  State cmd = command(TranslatorCommand::NormalizedSetValue, 12);
  cmd.write<int32_t>(0, changeKind);
  cmd.write<int32_t>(4, source);
  cmd.write<float>(8, v);
  sendCommand(cmd);
}

void NormalizedFloatTranslator::setDefaultValue(float v) {
  State cmd = command(TranslatorCommand::NormalizedSetDefault, 4);
  cmd.write<float>(0, clampUnit(v));
  sendCommand(cmd);
}

void NormalizedFloatTranslator::setUnnormalized(float x) {
  const State state = propertyState();
  // Rounding happens in real units, before normalize limits the result to the range. Source 0
  // marks a plain write that comes from no controller.
  x = roundToStep(x, state.read<float>(StepOffset));
  State cmd = command(TranslatorCommand::NormalizedSetValue, 12);
  cmd.write<int32_t>(0, ChangeKind::Value);
  cmd.write<int32_t>(4, 0);
  cmd.write<float>(8, normalize(state, x));
  sendCommand(cmd);
}

void NormalizedFloatTranslator::setRange(float minimum, float maximum) {
  // Both ends travel in one command, so no state in between pairs a new minimum with an old
  // maximum. The single-end setters resend the other end as it is now.
  State cmd = command(TranslatorCommand::NormalizedSetRange, 8);
  cmd.write<float>(0, minimum);
  cmd.write<float>(4, maximum);
  sendCommand(cmd);
}

void NormalizedFloatTranslator::setMinimum(float minimum) {
  setRange(minimum, this->maximum());
}
void NormalizedFloatTranslator::setMaximum(float maximum) {
  setRange(this->minimum(), maximum);
}

// The delta is in normalized units and is added when the command is applied, so several queued
// steps add up. incValue instead computes a finished value from the state it sees now.
void NormalizedFloatTranslator::inc(float delta) {
  State cmd = command(TranslatorCommand::NormalizedStep, 4);
  cmd.write<float>(0, delta);
  sendCommand(cmd);
}

void NormalizedFloatTranslator::dec(float delta) {
  inc(-delta);
}

void NormalizedFloatTranslator::incValue(float diff, float limit, float, bool) {
  const State state = propertyState();
  const float val = state.read<float>(ValueOffset);
  float n;
  // On the decibel scale diff is a normalized amount; on the others it is in real units. For an
  // even range 0..10 with step 0.5, value 0.5 and diff 1, the result is 5 + 1 = 6, sent as 0.6.
  // The limit is normalized in both cases.
  if (state.read<int32_t>(ScaleOffset) == Decibel) {
    n = clampUnit(std::min(val + diff, limit));
  } else {
    float d = unnormalize(state, val) + diff;
    d = roundToStep(d, state.read<float>(StepOffset));
    // The limit is applied after the rounding, so it holds even when it lies between two steps.
    n = std::min(normalize(state, d), limit);
  }
  State cmd = command(TranslatorCommand::NormalizedSetValue, 12);
  cmd.write<int32_t>(0, ChangeKind::Increased);
  cmd.write<int32_t>(4, 0);
  cmd.write<float>(8, n);
  sendCommand(cmd);
}

void NormalizedFloatTranslator::decValue(float diff, float limit, float, bool) {
  const State state = propertyState();
  const float val = state.read<float>(ValueOffset);
  float n;
  // Mirror of incValue with the limit as a floor: a decibel value of 0.5 less 0.1 with limit 0.45
  // gives 0.45.
  if (state.read<int32_t>(ScaleOffset) == Decibel) {
    n = clampUnit(std::max(val - diff, limit));
  } else {
    float d = unnormalize(state, val) - diff;
    d = roundToStep(d, state.read<float>(StepOffset));
    n = std::max(normalize(state, d), limit);
  }
  State cmd = command(TranslatorCommand::NormalizedSetValue, 12);
  cmd.write<int32_t>(0, ChangeKind::Decreased);
  cmd.write<int32_t>(4, 0);
  cmd.write<float>(8, n);
  sendCommand(cmd);
}

void NormalizedFloatTranslator::resetToDefault() {
  State cmd = command(TranslatorCommand::NormalizedSetValue, 12);
  cmd.write<int32_t>(0, ChangeKind::Reset);
  cmd.write<int32_t>(4, 0);
  // The default is read now and sent as an ordinary value; the change kind is what marks it as a
  // reset.
  cmd.write<float>(8, defaultValue());
  sendCommand(cmd);
}

void NormalizedFloatTranslator::storeValue() {
  State cmd = command(TranslatorCommand::NormalizedStore, 4);
  // The value is captured at the time of the call. A recall carries no payload, because
  // translateState reads the stored field when it applies the command.
  cmd.write<float>(0, value());
  sendCommand(cmd);
}

void NormalizedFloatTranslator::recallValue() {
  sendCommand(command(TranslatorCommand::NormalizedRecall, 0));
}

void NormalizedFloatTranslator::releaseTakeover() {
  sendCommand(command(TranslatorCommand::NormalizedReleaseTakeover, 0));
}

void NormalizedFloatTranslator::sendFlag(int type, bool on) {
  State cmd = command(type, 1);
  cmd.write<uint8_t>(0, on ? 1 : 0);
  sendCommand(cmd);
}

void NormalizedFloatTranslator::setFlashing(bool on) {
  sendFlag(TranslatorCommand::NormalizedSetFlashing, on);
}
void NormalizedFloatTranslator::setEditable(bool on) {
  sendFlag(TranslatorCommand::NormalizedSetEditable, on);
}
void NormalizedFloatTranslator::setShowSoft(bool on) {
  sendFlag(TranslatorCommand::NormalizedSetShowSoft, on);
}

void NormalizedFloatTranslator::setString(const QString& text) {
  bool ok = false;
  // The C locale keeps the point as decimal sign whatever the user's settings. Only a bare number
  // is accepted, so "45 %" is refused.
  const double number = QLocale::c().toDouble(text.trimmed(), &ok);
  const State current = propertyState();
  if (!ok || !std::isfinite(number) || !hasLayout(current)) {
    emit stringChanged();
    return;
  }
  // The new value goes into a copy, not into the shared standing buffer: a refused change must
  // not show through other copies of the state.
  State next = current.deepCopy();
  // normalize limits the typed number: 15 in a range of 0..10 is stored as 1.
  next.write<float>(ValueOffset, normalize(current, static_cast<float>(number)));
  setPropertyState(next);
}

// ---- Translator -----------------------------------------------------------------------------------

void NormalizedFloatTranslator::stateLoaded() {
  // Loaded values are repaired by a command, so the work happens in translateState like other
  // changes.
  sendCommand(command(TranslatorCommand::NormalizedReloaded, 0));
}

// Step commands must stay separate: each adds to the value, so two of them are not equal to the
// last one.
bool NormalizedFloatTranslator::canMergeCommands(const State& earlier, const State& later) {
  return earlier.type() == TranslatorCommand::NormalizedSetValue &&
         later.type() == TranslatorCommand::NormalizedSetValue;
}

State NormalizedFloatTranslator::translateState(State current, const State& cmd) {
  // Smallest payload in bytes for each command, indexed by type minus 1001; the range command 1008
  // is entry 7 and needs 8 bytes. Longer payloads are accepted. The order must follow the command
  // numbers.
  static const int kPayload[] = {12, 4, 4, 0, 1, 1, 1, 8, 4, 0, 0};  // 1001..1011
  const int type = cmd.type();
  if (type < TranslatorCommand::NormalizedSetValue || type > TranslatorCommand::NormalizedReloaded)
    return current;
  if (cmd.size() < kPayload[type - TranslatorCommand::NormalizedSetValue] || !hasLayout(current))
    return current;
  // Commands come from controllers, pipes and files: not a number changes nothing, a range needs
  // finite ends, and a normalized value beyond 0..1 (an infinity too) is taken at the nearest end.
  const int floatOffset = type == TranslatorCommand::NormalizedSetValue ? 8 : 0;
  const int floatCount = type == TranslatorCommand::NormalizedSetValue ||
                                 type == TranslatorCommand::NormalizedSetDefault ||
                                 type == TranslatorCommand::NormalizedStore || type == TranslatorCommand::NormalizedStep
                             ? 1
                         : type == TranslatorCommand::NormalizedSetRange ? 2
                                                                         : 0;
  // Runs before anything is copied. clampUnit lets not a number through, so this test is what
  // keeps it out of the fields.
  for (int i = 0; i < floatCount; ++i) {
    const float number = cmd.read<float>(floatOffset + 4 * i);
    if (std::isnan(number) || (type == TranslatorCommand::NormalizedSetRange && !std::isfinite(number)))
      return current;
  }
  // Changes go to the copy while current keeps the old values, which the cases below still compare
  // against.
  State next = current.deepCopy();
  switch (type) {
    case TranslatorCommand::NormalizedSetValue: {
      const int32_t c = cmd.read<int32_t>(0);
      const int32_t s = cmd.read<int32_t>(4);
      const float v = clampUnit(cmd.read<float>(8));
      // The force bit is removed before comparing and storing, so a controller is recognised as
      // the same one whether or not it forced its last value. Source 0 is a plain write, 1 a
      // direct controller, and other numbers are soft controllers.
      const int32_t w = s & ~ForceSourceBit;
      const bool forced = (s & ForceSourceBit) != 0;
      const int32_t last = current.read<int32_t>(LastSourceOffset);
      const float val = current.read<float>(ValueOffset);
      const float soft = current.read<float>(SoftValueOffset);
      bool pickedUp = current.read<uint8_t>(PickedUpOffset) != 0;
      if (w == 0) {
        next.write<float>(ValueOffset, v);
        // A plain write after a soft controller ends its hold. With the flag cleared, the soft
        // value below stays at the controller's position instead of following the new value.
        if (last >= 2)
          pickedUp = false;
      } else if (w == 1 || forced) {
        // A direct controller, or a soft one forcing its value.
        next.write<float>(ValueOffset, v);
        next.write<uint8_t>(ShowSoftOffset, 1);
        pickedUp = true;
      } else if (w == last) {
        // The same soft controller moves again.
        if (pickedUp) {
          next.write<float>(ValueOffset, v);
          next.write<uint8_t>(ShowSoftOffset, 1);
        } else if ((v <= val && val <= soft) || (v > val && val >= soft)) {
          // The controller has reached or passed the value since its last position. With value 0.5
          // and soft value 0.3, a move to 0.6 takes over, while a move to 0.4 only updates the
          // soft value.
          pickedUp = true;  // it crossed the value
          next.write<float>(ValueOffset, v);
        }
        // Recorded even without pickup, since the next crossing test starts from this position.
        next.write<float>(SoftValueOffset, v);
      } else {
        // Another controller, or the first after a plain or direct write.
        pickedUp = false;
        // A controller new to this value may take over only when it is already close: with the
        // value at 0.50, 0.53 does and 0.60 does not. This prevents a jump.
        if (std::fabs(v - val) < 0.05f) {
          pickedUp = true;
          next.write<float>(ValueOffset, v);
          next.write<uint8_t>(ShowSoftOffset, 0);
        } else {
          next.write<uint8_t>(ShowSoftOffset, 1);
        }
        next.write<float>(SoftValueOffset, v);
      }
      next.write<uint8_t>(PickedUpOffset, pickedUp ? 1 : 0);
      // Once picked up, the soft value and the controller's value are the same.
      if (pickedUp)
        next.write<float>(SoftValueOffset, v);
      // Keep leaves the kind of the previous change in place.
      if (c != ChangeKind::Keep)
        next.write<int32_t>(ChangeKindOffset, c);
      next.write<int32_t>(LastSourceOffset, w);
      break;
    }
    case TranslatorCommand::NormalizedSetDefault:
      // Only the default changes here; the current value stays until a reset command sends it.
      next.write<float>(DefaultOffset, clampUnit(cmd.read<float>(0)));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::Reset);
      next.write<int32_t>(LastSourceOffset, 0);
      break;
    case TranslatorCommand::NormalizedStore:
      next.write<float>(StoredValueOffset, clampUnit(cmd.read<float>(0)));
      break;
    case TranslatorCommand::NormalizedRecall:
      next.write<float>(ValueOffset, current.read<float>(StoredValueOffset));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::Value);
      // Clearing the source makes the next soft controller start over, so it must be near the
      // recalled value to take over.
      next.write<int32_t>(LastSourceOffset, 0);
      break;
    case TranslatorCommand::NormalizedSetFlashing:
      // The byte is stored as it came; the readers treat any nonzero byte as true.
      next.write<uint8_t>(FlashingOffset, cmd.read<uint8_t>(0));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::FlashingChanged);
      break;
    case TranslatorCommand::NormalizedSetEditable:
      next.write<uint8_t>(EditableOffset, cmd.read<uint8_t>(0));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::EditableChanged);
      break;
    case TranslatorCommand::NormalizedSetShowSoft:
      next.write<uint8_t>(ShowSoftOffset, cmd.read<uint8_t>(0));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::ShowSoftChanged);
      break;
    case TranslatorCommand::NormalizedSetRange:
      // The normalized value is not touched, so the real value moves with the range: 0.5 means 5
      // in 0..10 and 10 in 0..20.
      next.write<float>(MinimumOffset, cmd.read<float>(0));
      next.write<float>(MaximumOffset, cmd.read<float>(4));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::Value);
      next.write<int32_t>(LastSourceOffset, 0);
      break;
    case TranslatorCommand::NormalizedStep: {
      const float delta = cmd.read<float>(0);
      // The sum is limited, so 0.95 plus 0.1 stays at 1, and an infinite delta goes to an end.
      next.write<float>(ValueOffset, clampUnit(current.read<float>(ValueOffset) + delta));
      next.write<int32_t>(ChangeKindOffset, delta > 0.0f ? ChangeKind::Increased : ChangeKind::Decreased);
      next.write<int32_t>(LastSourceOffset, 0);
      break;
    }
    case TranslatorCommand::NormalizedReloaded:
      // A state file is outside data: its values arrive as they were stored, for the node that owns
      // the state to judge, and are then limited to 0..1 here; not a number becomes the default (or
      // 0 without a usable one).
      for (int offset : kUnitFields) {
        // Both reads use current, so a repaired default does not influence the other fields. A
        // value that is not a number with a default of 0.5 becomes 0.5.
        const float value = current.read<float>(offset);
        const float fallback = current.read<float>(DefaultOffset);
        next.write<float>(offset, clampUnit(std::isnan(value) ? (std::isnan(fallback) ? 0.0f : fallback) : value));
      }
      [[fallthrough]];
    case TranslatorCommand::NormalizedReleaseTakeover:
      // Shared by reload and release: the soft display is hidden and the value counts as picked
      // up, so plain writes carry the soft value along.
      next.write<uint8_t>(PickedUpOffset, 1);
      next.write<uint8_t>(ShowSoftOffset, 0);
      next.write<int32_t>(ChangeKindOffset, type == TranslatorCommand::NormalizedReloaded
                                                ? ChangeKind::Value
                                                : ChangeKind::ShowSoftChanged);
      // With no last source, the next soft controller is treated as a new one and has to come
      // within 0.05 of the value again.
      next.write<int32_t>(LastSourceOffset, 0);
      break;
  }
  return next;
}

void NormalizedFloatTranslator::emitStateChanged() {
  // Old and new states are not compared, so listeners may be told of fields that kept their value.
  // The base signal comes last.
  emit valueChanged();
  emit stringChanged();
  emit softValueChanged();
  emit flashChanged();
  emit editableChanged();
  emit showSoftChanged();
  emit minimumChanged();
  emit maximumChanged();
  emit defaultValueChanged();
  Translator::emitStateChanged();
}
