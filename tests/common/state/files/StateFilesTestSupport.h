#pragma once
// The small engine tree the state file tests save and restore, and file helpers.
//
// /Engine: Version (text), node Deck1, Ping, Ghost (listed, no property), Pending (no state)
// /Engine/Deck1: Play (integer), Volume (double), TrackName (text, always-send), Waveform (bytes),
//                Empty (no bytes), node Mixer
// /Engine/Deck1/Mixer: Gain (a type-0 control whose header holds a pending soft takeover)

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "../StateTestSupport.h"
#include "common/state/StateNode.h"
#include "common/state/translators/ByteArrayTranslator.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/DoubleTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/PingTranslator.h"

/// A 76-byte type-0 record; the header says a controller (source 7) moved it and has not taken over.
inline State gainState(float value) {
  State state(StateType::NormalizedFloat, 76);
  state.write<int32_t>(0, 1);   // change kind
  state.write<int32_t>(4, 7);   // last source
  state.write<uint8_t>(8, 1);   // flashing
  state.write<uint8_t>(9, 1);   // editable
  state.write<uint8_t>(10, 0);  // picked up
  state.write<uint8_t>(11, 1);  // show soft
  state.write<float>(12, value);
  state.write<float>(16, 0.5f);   // default
  state.write<float>(20, 0.25f);  // soft value
  state.write<float>(24, 0.5f);   // stored
  state.write<float>(28, -12.0f);
  state.write<float>(32, 12.0f);
  std::memcpy(state.data() + 44, "%.1f dB", 8);
  return state;
}

/// The tree with its saved values (filled) or with the values a fresh start would create.
struct EngineTree {
  EngineTree(StateMap* map, bool filled) {
    engine = new StateNode(nullptr, "Engine", map);
    engine->createProperty("Version", text(filled ? "1.0.0" : ""), false, false, true);
    deck = new StateNode(engine.get(), "Deck1", map);
    engine->addChildWithValue(deck.get(), "");
    engine->createProperty("Ping", filled ? pingState(3, 1) : PingTranslator::createInitialState(), false, false, true);
    list(engine.get(), "Ghost");
    map->getProperty("/Engine/Pending");
    list(engine.get(), "Pending");

    deck->createProperty("Play", IntegerTranslator::createInitialState(filled ? 1 : 0), false, false, true);
    deck->createProperty("Volume", DoubleTranslator::createInitialState(filled ? 0.75 : 1.0), false, false, true);
    deck->createProperty("TrackName", text(filled ? "Überlänge & <Co> ]]>" : "", 1), false, false, true);
    const QByteArray bytes = filled ? QByteArray("\x00\xff\x10]]>", 6) : QByteArray();
    deck->createProperty("Waveform", State(StateType::ByteArray, bytes.constData(), bytes.size()), false, false, true);
    deck->createProperty("Empty", ByteArrayTranslator::createInitialState(), false, false, true);
    mixer = new StateNode(deck.get(), "Mixer", map);
    deck->addChildWithValue(mixer.get(), "");
    mixer->createProperty("Gain", gainState(filled ? 0.75f : 0.5f), false, false, true);
  }

  static State pingState(int32_t to, int32_t from) {
    State state = PingTranslator::createInitialState();
    state.write<int32_t>(0, to);
    state.write<int32_t>(4, from);
    return state;
  }
  static void list(StateNode* node, const char* name) {
    node->childrenProperty()->childListTranslator()->addChild(name, nullptr);
  }

  ilx::RefPtr<StateNode> engine;
  ilx::RefPtr<StateNode> deck;
  ilx::RefPtr<StateNode> mixer;
};

/// A file of the data folder beside these sources. The folder comes from the build, not from
/// __FILE__, which a compiler cache may have made relative to the build directory.
inline QString testDataFile(const char* name) {
  return QDir(VELK_STATEFILES_DATA).filePath(name);
}

inline QByteArray readAll(const QString& fileName) {
  QFile file(fileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
