#pragma once
// Shared parts of the controller-facing translator tests: a map whose pipe records what is sent,
// the decoding of the commands in those frames, and a recorder of a QObject's signals by name.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <string>
#include <vector>

#include "../StateTestSupport.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "fakes/LoopbackPipe.h"

namespace ControllerTest {

inline int32_t frameWord(const QByteArray& frame, int offset) {
  int32_t value = 0;
  std::memcpy(&value, frame.constData() + offset, 4);
  return value;
}

/// The State a frame carries (length word, message type, path length, path, type, size, bytes).
inline State stateOfFrame(const QByteArray& frame) {
  const int pathLength = frameWord(frame, 8);
  const int at = 12 + pathLength;
  const int32_t type = frameWord(frame, at);
  const int32_t size = frameWord(frame, at + 4);
  return State(type, frame.constData() + at + 8, size);
}

/// The commands (message type 2) among the frames.
inline std::vector<State> commandsIn(const QList<QByteArray>& frames) {
  std::vector<State> commands;
  for (const QByteArray& frame : frames)
    if (frameWord(frame, 4) == 2)
      commands.push_back(stateOfFrame(frame));
  return commands;
}

/// A command State with the given payload bytes.
inline State commandOf(int type, const QByteArray& payload) {
  return State(type, payload.constData(), payload.size());
}

/// Payload builder: little-endian fields in order.
class Payload {
public:
  Payload& i32(int32_t v) { return put(&v, 4); }
  Payload& f32(float v) { return put(&v, 4); }
  Payload& u8(uint8_t v) { return put(&v, 1); }
  Payload& bytes(const QByteArray& b) {
    data.append(b);
    return *this;
  }
  State command(int type) const { return commandOf(type, data); }
  QByteArray data;

private:
  Payload& put(const void* p, int n) {
    data.append(static_cast<const char*>(p), n);
    return *this;
  }
};

/// One property in a map whose pipe records every frame; the property is known to the peer, so a
/// command goes out as exactly one frame.
class ControllerFixture : public ::testing::Test {
protected:
  LoopbackPipe pipe;
  MapWithFactory map{&pipe};

  Property* make(const char* path, const State& initial) {
    Property* property = map->getProperty(path);
    property->setStateRaw(initial);
    property->countPeerRequest();
    pipe.frames.clear();
    return property;
  }
  template <class T>
  ilx::RefPtr<T> translatorOf(Property* property) {
    ilx::RefPtr<T> translator = property->translatorAs<T>();
    EXPECT_TRUE(translator) << property->path();
    return translator;
  }
  /// The commands sent since the last call.
  std::vector<State> takeCommands() {
    std::vector<State> commands = commandsIn(pipe.frames);
    pipe.frames.clear();
    return commands;
  }
};

/// Appends name to log whenever the object emits the signal.
template <class T, class Signal>
void record(T* object, Signal signal, const char* name, std::vector<std::string>* log) {
  QObject::connect(object, signal, [log, name] { log->push_back(name); });
}

/// The names of a meta-object's own methods of one kind (signals or slots), in declaration order,
/// as full signatures.
inline std::vector<std::string> ownMethods(const QMetaObject* meta, QMetaMethod::MethodType kind) {
  std::vector<std::string> result;
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    if (meta->method(i).methodType() == kind && meta->method(i).access() == QMetaMethod::Public)
      result.push_back(meta->method(i).methodSignature().toStdString());
  return result;
}

/// The names of a meta-object's own Qt properties, in declaration order.
inline std::vector<std::string> ownProperties(const QMetaObject* meta) {
  std::vector<std::string> result;
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
    result.push_back(meta->property(i).name());
  return result;
}

}  // namespace ControllerTest
