#include "platform/decode/FModAudioFormat.h"

#include <QtGlobal>

#include "platform/decode/FModSession.h"

namespace Velk {

FModAudioFormat::FModAudioFormat()
    : FfmpegAudioFormat("FMOD FILE", {".mp3", ".wma"}, "mp3;wma;m3u;wav", {"mp3,wav"}, true) {}

bool FModAudioFormat::_accepts() {
  if (!FModSession::isReady()) {
    qDebug("%s(%d) : Error initializing FMOD", __FILE__, __LINE__);
    return false;
  }
  // A playlist names other files and places; nothing it names is ever opened.
  return !lastFile().hasFileExtension("m3u");
}

}  // namespace Velk
