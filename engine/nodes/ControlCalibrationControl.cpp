/*
 * Connects one deck's timecode calibration with the engine in both directions. A changed choice
 * arrives in stateChanged and goes on to the master section as a number; measured values arrive in
 * calibrationDataChanged and are shown as rounded text. The deck index given at construction
 * selects the target of the first path and filters the second.
 */
#include "engine/nodes/ControlCalibrationControl.h"

#include <QStringList>
#include <QtGlobal>

#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/facade/MasterSectionWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {}  // namespace

ControlCalibrationControl::ControlCalibrationControl(Node* parent, int deckIndex, EngineListener* listener,
                                                     StateMap* stateMap)
    : VelkNode(parent, numberedName("CalibrationControl", deckIndex), stateMap, listener), _deckIndex(deckIndex) {
  // Registered before the map check, so a node without properties can still be notified; the
  // _velocity test in calibrationDataChanged covers that case.
  if (listener)
    listener->addObserver(this);
  if (!stateMap)
    return;  // a node outside any tree has no properties
  // name, initial state, observe, force, list as child
  _leadIn = createProperty("LeadIn", Velk::initialList(0, {"0", "1", "2", "3", "4", "5"}), true, false, true);
  // The order of entries matters: stateChanged passes the position plus one, so the initial index
  // 3 reaches the engine as generation 4.
  _controlType = createProperty("ControlType", Velk::initialList(3, {"Gen1", "Gen2", "Gen3", "Velk Vinyl", "Velk CD"}),
                                true, false, true);
  // For this list the entry's text is sent, not its position, so each must read as a whole number;
  // the initial index 4 is "-15".
  _powerThreshold =
      createProperty("PowerThreashold(dB)", Velk::initialList(4, {"-40", "-35", "-25", "-20", "-15", "-10", "-5", "0"}),
                     true, false, true);
  _velocity = createProperty("Velocity", Velk::initialText(), false, true, false);
  _position = createProperty("Position", Velk::initialText(), false, true, false);
  _errorIndex = createProperty("ErrorIndex", Velk::initialText(), false, true, false);
}

ControlCalibrationControl::~ControlCalibrationControl() = default;

void ControlCalibrationControl::stateChanged(Property* property) {
  if (Velk::changeKindOf(property) == ChangeKind::ShowSoftChanged)
    return;
  EngineWrapper* engine = lockEngineWrapper();
  if (!engine || !engine->hasDevice())
    return;  // too early: the start-up notifies every setting again once the Device exists
  const bool setting = property == _controlType.get() || property == _powerThreshold.get() || property == _leadIn.get();
  if (!setting)
    return;
  const int index = Velk::selectedEntry(property);
  if (index < 0) {
    qWarning("ControlCalibrationControl: %s selects no entry; the timecode input keeps its setting",
             property->path().c_str());
    return;
  }
  MasterSectionWrapper* master = engine->getMasterSection();
  if (property == _controlType.get()) {
    master->setTimecodeGeneration(_deckIndex, index + 1);
  } else if (property == _powerThreshold.get()) {
    master->setTimecodeThreshold(_deckIndex, Velk::selectedText(property).toInt());  // 0 when not a number
  } else {
    // Position and text agree in this list (index 3 is "3"), which is why the index can go out
    // unchanged.
    master->setLeadIn(_deckIndex, index);
  }
}

void ControlCalibrationControl::calibrationDataChanged(int deck, double velocity, double position, double errorIndex) {
  if (deck != _deckIndex || !_velocity)
    return;
  // Small error indexes keep enough decimals to show their first significant digit.
  const int decimals = errorIndex < 0.001 ? 4 : (errorIndex < 0.01 ? 3 : 2);
  // For example, 0.0004 is shown with four decimals, 0.004 as "0.004" and 0.25 as "0.25"; exactly
  // 0.01 already takes two.
  _setText(_errorIndex.get(), QString::number(errorIndex, 'f', decimals));
  _setText(_velocity.get(), QString::number(velocity, 'f', 3));
  _setText(_position.get(), QString::number(position, 'f', 0));
}

// Because the caller rounds first, a change below the last shown digit writes nothing: velocities
// 1.0001 and 1.0002 both become "1.000".
void ControlCalibrationControl::_setText(Property* property, const QString& text) {
  // setString writes only a text that differs from the current one.
  if (ilx::RefPtr<StringTranslator> translator = property->stringTranslator())
    translator->setString(text);
}
