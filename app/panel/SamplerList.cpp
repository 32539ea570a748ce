/*
 * Checks the framing of each incoming waveform message and passes its payload to the model found
 * by the deck's state path. Finding and making a model are one step in getSampler, used by the
 * message path and by outside callers alike, so one path never gets two models. The zoom is read
 * from the state map only while a model is being made.
 */
#include "app/panel/SamplerList.h"

#include <QDebug>
#include <QQmlEngine>
#include <QtEndian>

#include "app/panel/Sampler.h"
#include "app/panel/WaveformPipeRecords.h"
#include "common/state/StateMap.h"
#include "common/state/translators/NormalizedFloatTranslator.h"

namespace {
const char* const kZoomPath = "/Engine/Master/WaveformZoom";
// The zoom while the engine's has not arrived: the widest, which keeps the most fine levels.
constexpr float kZoomWithoutEngine = 40.0f;
}  // namespace

SamplerList::SamplerList(StateMap* stateMap) : _stateMap(stateMap), _zoomProperty(stateMap->getProperty(kZoomPath)) {}

SamplerList::~SamplerList() {
  qDeleteAll(_samplers);
}

Sampler* SamplerList::getSampler(const QString& path) {
  for (Sampler* sampler : _samplers)
    if (sampler->path() == path)
      return sampler;
  auto* sampler = new Sampler(path, nullptr);
  // QML would otherwise take a parentless object handed to it as its own.
  QQmlEngine::setObjectOwnership(sampler, QQmlEngine::CppOwnership);
  sampler->setWaveformZoom(_zoom());
  _samplers.append(sampler);
  return sampler;
}

float SamplerList::_zoom() const {
  ilx::RefPtr<NormalizedFloatTranslator> zoom = _zoomProperty->translatorAs<NormalizedFloatTranslator>();
  // Without a translator of this type the fallback applies, so a new model always gets a zoom.
  return zoom ? zoom->unnormalizedValue() : kZoomWithoutEngine;
}

void SamplerList::processWaveformMessage(const char* message, int length) {
  if (length < int(sizeof(WaveformMessageHeader))) {
    qDebug() << "SamplerList: dropped a waveform message of" << length << "bytes, shorter than its header";
    return;
  }
  const int32_t type = qFromLittleEndian<qint32>(message);
  const int32_t deck = qFromLittleEndian<qint32>(message + 4);
  const int32_t dataLength = qFromLittleEndian<qint32>(message + 8);
  // Cannot be negative after the length check above. Surplus bytes behind the announced data are
  // tolerated, since addData is given dataLength and not the remainder.
  const int available = length - int(sizeof(WaveformMessageHeader));
  if (dataLength < 0 || dataLength > available) {
    qDebug() << "SamplerList: dropped a waveform message of type" << type << "announcing" << dataLength
             << "data bytes with" << available << "given";
    return;
  }
  if (deck < 0 || deck >= kDeckCount) {
    qDebug() << "SamplerList: dropped a waveform message of type" << type << "for deck index" << deck;
    return;
  }
  // Message indexes start at 0 and path numbers at 1: index 2 goes to "/Engine/Deck3/Sampler".
  getSampler(QString("/Engine/Deck%1/Sampler").arg(deck + 1))
      ->addData(message + sizeof(WaveformMessageHeader), dataLength, type);
}
