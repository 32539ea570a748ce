#pragma once
// The timecode (vinyl control) settings of one deck's control input, as the node
// "/Engine/Preferences/CalibrationControl<n>" (n = deck index + 1): the timecode type, the power
// threshold of the signal and the lead-in, saved with the engine's state file and handed to the
// master section's timecode input of the deck, and three live readings of the deck's timecode
// decoder (velocity, position, error index) that the deck's signal path reports.
//
// Threads: engine thread only: settings changes are applied there by the state map, and the
// readings arrive from the signal path's idle step through the engine listener.

#include <QString>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class EngineListener;

class ControlCalibrationControl : public VelkNode, public EngineObserver {
public:
  ControlCalibrationControl(Node* parent, int deckIndex, EngineListener* listener, StateMap* stateMap);
  ~ControlCalibrationControl() override;

  /// Hands a changed setting to the master section.
  void stateChanged(Property* property) override;
  /// Shows the decoder's readings when they are this deck's.
  void calibrationDataChanged(int deck, double velocity, double position, double errorIndex) override;

private:
  static void _setText(Property* property, const QString& text);

  const int _deckIndex;
  ilx::RefPtr<Property> _leadIn;
  ilx::RefPtr<Property> _controlType;
  ilx::RefPtr<Property> _powerThreshold;
  ilx::RefPtr<Property> _velocity;
  ilx::RefPtr<Property> _position;
  ilx::RefPtr<Property> _errorIndex;
};
