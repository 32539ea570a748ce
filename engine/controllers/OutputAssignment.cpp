/*
 * Resolves the source path in an assignment's record to properties, observes the one that the deck
 * switch mode selects, and passes its value to the concrete class. A change of the node reaches
 * _followRecord, which resolves a new path and moves the observation; a change of a deck switch
 * reaches _deckSwitchChanged, which moves it between deck variants and refreshes. Both must
 * release the old source while its deck index is still known, because the variants are found by
 * index.
 */
#include "engine/controllers/OutputAssignment.h"

#include "engine/controllers/ControllerDevice.h"

OutputAssignment::OutputAssignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap,
                                   ControllerDevice* device, VelkTimer* timer)
    : Assignment(deviceId, assignmentId, deviceName, stateMap, device), _timer(timer) {
  // Without a state map there are no switches to attach, and _setSource resolves nothing, so the
  // source pointers stay null.
  if (!stateMap)
    return;
  _deckSwitches.attach(stateMap, this);
}

OutputAssignment::~OutputAssignment() {
  checkThread();
  // A source may be changed on another thread: its notifications end here, while the members they
  // read still exist, not in the observer base's destructor after them.
  stopObservingSources();
}

void OutputAssignment::stopObservingSources() {
  _stopObserving(_sourceProperty.get());
  for (const auto& source : _deckSourceProperties)
    _stopObserving(source.get());
}

int OutputAssignment::selectedDeck() const {
  switch (deckSwitch()) {
    case 1:
      return _leftDeck;
    case 2:
      return _rightDeck;
    default:
      return -1;
  }
}

bool OutputAssignment::isSourceNotification(const Property* property) const {
  return property && property != nodeProperty() && !_deckSwitches.isSwitch(property);
}

void OutputAssignment::translatorChanged(Property* property, Translator* translator) {
  if (property != nodeProperty())
    return;
  // The base class handles the change first, and assignmentTranslator() is asked afterwards. The
  // cast gives null for a translator without the output interface; _followRecord and setSourcePath
  // then do nothing.
  Assignment::translatorChanged(property, translator);
  _outputTranslator = qobject_cast<OutputAssignmentTranslatorInterface*>(assignmentTranslator());
}

void OutputAssignment::stateChanged(Property* property) {
  // A source may change on any thread; its notification is the concrete class's. Only the node
  // and the deck switches are followed here, on the engine thread.
  if (property == nodeProperty()) {
    Assignment::stateChanged(property);
    _followRecord();
  } else if (property == _deckSwitches.left()) {
    checkThread();
    _deckSwitchChanged(property, &_leftDeck, 1);
  } else if (property == _deckSwitches.right()) {
    checkThread();
    _deckSwitchChanged(property, &_rightDeck, 2);
  }
}

Property* OutputAssignment::_deckSource(int index) const {
  return index >= 0 && index < kDeckCount ? _deckSourceProperties[index].get() : nullptr;
}

Property* OutputAssignment::selectedSource() const {
  switch (deckSwitch()) {
    case 0:
      return _sourceProperty.get();
    case 1:
      return _deckSource(_leftDeck);
    case 2:
      return _deckSource(_rightDeck);
    default:
      return nullptr;
  }
}

void OutputAssignment::_observe(Property* property) {
  if (property)
    property->addObserver(this);
}

void OutputAssignment::_stopObserving(Property* property) {
  // A source may be one of the deck switches, which stay observed.
  if (property && !_deckSwitches.isSwitch(property) && property != nodeProperty())
    property->removeObserver(this);
}

void OutputAssignment::_setSource(const QString& path) {
  _sourcePath = path;
  if (!stateMap())
    return;
  _sourceProperty = stateMap()->getProperty(path.toUtf8().constData());
  // For "/Mixer/Deck2/Volume" this is 6, and the six characters "/Deck2" become "/Deck1" to
  // "/Deck4" in turn. A path that begins with "/Deck" gives 0 and gets no variants, just like a
  // path without it (-1).
  const int at = path.indexOf("/Deck");
  for (int i = 0; i < kDeckCount; ++i) {
    if (at >= 1)
      _deckSourceProperties[i] =
          stateMap()->getProperty(QString(path).replace(at, 6, QString("/Deck%1").arg(i + 1)).toUtf8().constData());
    else
      _deckSourceProperties[i].reset();
  }
  _deckSwitches.read(&_leftDeck, &_rightDeck);
}

void OutputAssignment::_followRecord() {
  if (!_outputTranslator)
    return;
  const QString path = _outputTranslator->path();
  bool changed = false;
  // An empty path is ignored, so the previous source stays in use.
  if (path != _sourcePath && !path.isEmpty()) {
    changed = true;
    // These three calls must precede _setSource, which replaces the properties and may change both
    // deck indices; afterwards the old sources could no longer be reached from here.
    _stopObserving(_deckSource(_leftDeck));
    _stopObserving(_deckSource(_rightDeck));
    _stopObserving(_sourceProperty.get());
    _observedMode = -1;
    const QString oldPath = _sourcePath;
    _setSource(path);
    // The device is told only when a path replaces an earlier one, not when the first path is set.
    if (!oldPath.isEmpty() && device())
      device()->updateAssignmentInfo();
  }
  const int mode = _outputTranslator->deckSwitch();
  if (mode == _observedMode && !changed)
    return;
  _observedMode = mode;
  // The earlier mode may have observed any of these three, so all are released before one is
  // added.
  _stopObserving(_deckSource(_rightDeck));
  _stopObserving(_deckSource(_leftDeck));
  _stopObserving(_sourceProperty.get());
  int deck = -1;
  switch (mode) {
    case 0:
      break;
    case 1:
      deck = _leftDeck;
      break;
    case 2:
      deck = _rightDeck;
      break;
    // Any other mode leaves no source observed and keeps the beat entry as it was.
    default:
      return;
  }
  _observe(mode == 0 ? _sourceProperty.get() : _deckSource(deck));
  if (_timer && !_sourcePath.isEmpty())
    _beatEntry = _timer->flashSourceForPath(_sourcePath, deck);
}

void OutputAssignment::_deckSwitchChanged(Property* property, int* deck, int mode) {
  const int selected = DeckSwitches::selectedIndex(property);
  if (selected < 0)
    return;
  // The index is stored even when the mode follows the other switch, so that a later change of
  // mode finds the current deck. In mode 1, a right switch going from 0 to 2 updates _rightDeck
  // and stops there.
  const int old = *deck;
  *deck = selected;
  if (deckSwitch() != mode)
    return;
  _stopObserving(_deckSource(old));
  _observe(_deckSource(selected));
  refresh();
}

void OutputAssignment::refresh() {
  checkThread();
  _deckSwitches.read(&_leftDeck, &_rightDeck);
  if (deckSwitch() < 0 || deckSwitch() > 2)
    return;
  Property* source = selectedSource();
  // A deck mode without a variant sends nothing, whereas mode 0 goes on with a null source and
  // sends 1.0.
  if (deckSwitch() != 0 && !source)
    return;
  ControllerSource value = ControllerSource::of(source);
  if (value)
    sourceValueChanged(value->value(), value->flashing());
  else
    sourceValueChanged(1.0f, false);
}

OutputAssignment::ControllerSource OutputAssignment::controllerTranslator() {
  return ControllerSource::of(selectedSource());
}

OutputAssignment::TimeSource OutputAssignment::timeTranslator() {
  return TimeSource::of(selectedSource());
}

OutputAssignment::StringSource OutputAssignment::stringTranslator() {
  return StringSource::of(selectedSource());
}

void OutputAssignment::setSourcePath(const QString& path) {
  checkThread();
  // Writes the record only: _sourcePath keeps its old value until the node's notification runs
  // _followRecord.
  if (_outputTranslator)
    _outputTranslator->setPath(path);
}

QString OutputAssignment::sourcePath() const {
  return _sourcePath;
}

void OutputAssignment::sourceValueChanged(float, bool) {}

void OutputAssignment::sourceValueStepped(bool, float, bool) {}

void OutputAssignment::sourceValueReset(float, bool) {}
