/*
 * Holds back a change to one state property until the user has answered a message box. filter
 * hands the change to the subclass's decide; if that asks, _open copies the change, shows the box
 * and refuses at once, without waiting. When the box finishes with 1, resendState sends the copy
 * through the state map again. For filters that use the marker, the re-sent copy is recognised by
 * its content and passes once without a second question.
 */
#include "app/shell/panel/ConfirmationFilter.h"

#include <QCoreApplication>
#include <cstring>

#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/StateMap.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace {

const char kAcceptComment[] = "This key is to accept the message box";

// The sizes are compared before the bytes, so memcmp never reads past the shorter state.
bool sameState(const State& a, const State& b) {
  return a.type() == b.type() && a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

}  // namespace

// Without a map or a property the filter is attached to nothing, and resendState does nothing.
ConfirmationFilter::ConfirmationFilter(const std::string& path, StateMap* map, VelkScriptRoot* root)
    : _stateMap(map), _root(root), _property(map ? map->getProperty(path) : nullptr) {
  if (_property) {
    _property->addFilter(this);
  }
}

ConfirmationFilter::~ConfirmationFilter() {
  if (_property && attachedProperty()) {
    _property->removeFilter(this);
  }
}

// The reference kept in _readProperties lets subclasses store the plain pointer for as long as the
// filter lives. The result may be null, which isOn, text and index accept.
Property* ConfirmationFilter::read(const std::string& path) {
  StateMap* map = _stateMap.get();
  Property* property = map ? map->getProperty(path) : nullptr;
  _readProperties.append(ilx::RefPtr<Property>(property));
  return property;
}

bool ConfirmationFilter::filter(int kind, const State& change) {
  // Valid only while decide runs, since the change belongs to the caller; _open takes its copy
  // from here.
  _currentChange = &change;
  const bool pass = decide(kind, change);
  _currentChange = nullptr;
  // A marker is good for the one decision after its re-send: kept longer, it would let a later
  // identical change pass unasked.
  _passMarker = State();
  return pass;
}

// A match uses up the marker, so it lets one change through. The comparison covers type, size and
// bytes.
bool ConfirmationFilter::passesMarker(const State& change) {
  if (_passMarker.isNone() || !sameState(change, _passMarker)) {
    return false;
  }
  _passMarker = State();
  return true;
}

QString ConfirmationFilter::translated(const char* text, const char* comment) {
  return QCoreApplication::translate("VelkGUI", text, comment);
}

QList<QKeySequence> ConfirmationFilter::keys(std::initializer_list<const char*> names, const char* comment) {
  QList<QKeySequence> sequences;
  for (const char* name : names) {
    sequences.append(QKeySequence(translated(name, comment)));
  }
  return sequences;
}

bool ConfirmationFilter::ask(const QString& message) {
  // The last value of each button is the result that resendState tests: 1 re-sends the change, 0
  // drops it.
  return _open(message,
               {MessageBoxButton(translated("Yes"), keys({"Y", "ENTER", "RETURN"}, kAcceptComment), 1),
                MessageBoxButton(translated("No"), keys({"N", "ESC"}, "This key is to reject the message box"), 0)});
}

// Preference index 0 asks, 2 refuses without a box, and the rest let the change pass, including -1
// from a property that can't be read.
bool ConfirmationFilter::askAsPreferred(Property* warnDeckPlaying, const QString& message) {
  switch (index(warnDeckPlaying)) {
    case 0:
      return ask(message);
    case 2:
      return false;
    default:
      return true;
  }
}

// The only button carries 1, so closing the box with it counts as consent and the held change is
// re-sent.
bool ConfirmationFilter::notify(const QString& message) {
  return _open(message, {MessageBoxButton(translated("Close"),
                                          keys({"C"}, "This key is to close the message box") +
                                              keys({"ENTER", "RETURN"}, kAcceptComment),
                                          1)});
}

// Returns false in every case, so callers can return it straight from decide. If no box can be
// made, the change is simply dropped.
bool ConfirmationFilter::_open(const QString& message, const QList<MessageBoxButton>& buttons) {
  // A deep copy, because the caller's change may be gone by the time the user answers.
  _heldState = _currentChange ? _currentChange->deepCopy() : State();
  DeclarativeMessageBox* box =
      _root ? _root->createMessageBox("Default", translated("Warning"), message, buttons) : nullptr;
  if (box) {
    _askedChanges.insert(box, _heldState);
    connect(box, &QDialog::finished, this, &ConfirmationFilter::resendState);
    // Drops the entry with its box, so a later box at the same address can't find an old change.
    connect(box, &QObject::destroyed, this, [this](QObject* gone) { _askedChanges.remove(gone); });
  }
  return false;
}

void ConfirmationFilter::resendState(int result) {
  // The change of the box that answered, not the one held last: with two boxes open, each
  // re-sends what it asked about.
  const State change = _askedChanges.value(sender(), _heldState);
  StateMap* map = _stateMap.get();
  // The map is looked up afresh because it may have gone while the box was open.
  if (result != 1 || !map || !_property) {
    return;
  }
  // Must be in place before the hand-over, which can run the filter again before it returns.
  if (_usesMarker) {
    _passMarker = change;
  }
  // Before the hand-over: a state map that applies at once runs this filter again right away.
  confirmedChange();
  handOver(map, change);
}

void ConfirmationFilter::handOver(StateMap* map, const State& change) {
  map->receiveSetViaTranslator(_property->path().c_str(), change);
}

std::string ConfirmationFilter::deckPath(int deck, const char* name) {
  return "/Engine/Deck" + std::to_string(deck + 1) + "/Deck/" + name;
}

// A missing property, or one whose translator is of another type, counts as off.
bool ConfirmationFilter::isOn(Property* property) {
  ilx::RefPtr<TwoStateTranslator> translator =
      property ? property->translatorAs<TwoStateTranslator>() : ilx::RefPtr<TwoStateTranslator>();
  return translator && translator->state();
}

QString ConfirmationFilter::text(Property* property) {
  ilx::RefPtr<StringTranslator> translator =
      property ? property->translatorAs<StringTranslator>() : ilx::RefPtr<StringTranslator>();
  return translator ? translator->string() : QString();
}

// Gives -1 when there is no string-list translator, which can't be confused with a real index.
int ConfirmationFilter::index(Property* property) {
  ilx::RefPtr<StringListTranslator> translator =
      property ? property->translatorAs<StringListTranslator>() : ilx::RefPtr<StringListTranslator>();
  return translator ? translator->index() : -1;
}

// Expects six bytes with the value in the last one. The cast to unsigned keeps a byte of 0xFF at
// 255, apart from the -1 that means another kind of command.
int ConfirmationFilter::twoStateCommandValue(const State& change) {
  if (change.type() != TranslatorCommand::TwoStateSet || change.size() != 6) {
    return -1;
  }
  return static_cast<unsigned char>(change.data()[5]);
}
