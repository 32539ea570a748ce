#include "VstTestSupport.h"

#include "platform/ipc/NamedLock.h"
#include "platform/ipc/NamedSemaphore.h"
#include "platform/ipc/SharedMemoryHandler.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstring>

using namespace Velk::VstExchange;

namespace VstTest {

QString programFolder() {
  return QFileInfo(QStringLiteral(VELK_VSTHOST)).absolutePath();
}

QString pluginPath(const char* variant) {
  return QStringLiteral(VELK_TEST_PLUGIN_DIR "/%1.so").arg(QLatin1String(variant));
}

QStringList exchangeNames(const QString& key) {
  QStringList names;
  // Hidden also lists names that start with a dot, which entryList would otherwise leave out.
  for (const QString& name : QDir("/dev/shm").entryList(QDir::Files | QDir::System | QDir::Hidden))
    if (name.contains(key))
      names << name;
  return names;
}

bool exchangeNamesGo(const QString& key) {
  return TestSupport::waitUntil([&] {
    // Objects passed to deleteLater() can stay queued while events are merely processed; naming
    // the event type delivers their deletion at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return exchangeNames(key).isEmpty();
  });
}

ExchangeSweep::~ExchangeSweep() {
  TestSupport::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString& name : exchangeNames(QStringLiteral("%2Fvh")))
      if (!_before.contains(name))
        return false;
    return true;
  });
}

QStringList logLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::vector<std::string> VstNotes::lines() const {
  std::lock_guard<std::mutex> lock(_lock);
  return _lines;
}

bool VstNotes::has(const std::string& line) const {
  std::lock_guard<std::mutex> lock(_lock);
  for (const std::string& noted : _lines)
    if (noted == line)
      return true;
  return false;
}

void VstNotes::_note(const std::string& line) {
  // The flag is set before the line is stored, so whoever sees the line also sees the flag.
  if (std::this_thread::get_id() != _thread)
    _elsewhere.store(true);
  std::lock_guard<std::mutex> lock(_lock);
  _lines.push_back(line);
}

SleepingProgram::SleepingProgram() {
  QFile program(_folder.filePath("VelkVstHost"));
  if (program.open(QIODevice::WriteOnly)) {
    // With exec the sleep takes over the shell's process id, so ending the started process leaves
    // no child behind.
    program.write("#!/bin/sh\nexec sleep 600\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

ScriptedPeer::ScriptedPeer(const QString& key, int parameterCount)
    : parameterCount(parameterCount), _ipc(Velk::VstIpcManager::attach(key)) {
  // Without an exchange to attach to, no thread starts and isAttached() stays false.
  if (_ipc)
    _thread = std::thread([this] { _run(); });
}

ScriptedPeer::~ScriptedPeer() {
  // The thread uses _ipc until it ends, so it is stopped and joined before the delete.
  _stop.store(true);
  if (_thread.joinable())
    _thread.join();
  delete _ipc;
}

void ScriptedPeer::control(Change change) {
  // _run() calls the change under this same lock, so a change must not call control() itself.
  std::lock_guard<std::mutex> lock(_changeLock);
  _change = std::move(change);
}

void ScriptedPeer::_run() {
  using namespace std::chrono;
  int delayed = 0;
  std::int32_t lastSeen = 0;
  while (!_stop.load()) {
    // The control side, as the program does on every exchange.
    PluginSlot* plugin = _ipc->pluginSlotForWriting();
    const HostSlot* host = plugin ? _ipc->hostSlotForReading() : nullptr;
    if (plugin && host) {
      plugin->ready = 1;
      plugin->parameterCount = parameterCount.load();
      if (host->nameQueryCounter > plugin->nameAnswerCounter) {
        const int index = answerIndex.load() < 0 ? host->queriedIndex : answerIndex.load();
        // The engine reads the answered index from its own slot: a hostile peer writes it there.
        const_cast<HostSlot*>(host)->queriedIndex = index;
        std::snprintf(plugin->parameterName, kNameBytes, "P%d", index);
        plugin->parameterValue = 0.25 * index;
        // The answer counter ends one above the query: query 1 gives 2, and the next query
        // answered is 3 or higher.
        plugin->nameAnswerCounter = host->nameQueryCounter + 1;
      }
      if (host->start)
        plugin->audioStarted = 1;
      std::lock_guard<std::mutex> lock(_changeLock);
      if (_change && _change(*plugin, *host))
        _change = nullptr;
    }
    if (host)
      _ipc->releaseHostSlot();
    if (plugin)
      _ipc->releasePluginSlot();

    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The wait lasts 2 ms at most, so control fields are served without wakes too. Nanoseconds
    // must stay below one second: 999000000 becomes 1001000000, carried to one more second and
    // 1000000.
    deadline.tv_nsec += 2000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
    if (!_ipc->pluginSemaphore()->lockUntil(deadline))
      continue;
    plugin = _ipc->pluginSlotForWriting();
    host = plugin ? _ipc->hostSlotForReading() : nullptr;
    // A wake with an unchanged sequence processes no audio but is still counted and answered
    // below.
    if (plugin && host && host->sequence != lastSeen) {
      lastSeen = host->sequence;
      const int frames = std::min(std::max(host->frameCount, 0), kMaxFrames);
      const float factor = gain.load();
      for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < frames; ++i)
          pluginOutput(plugin, channel)[i] = factor * hostInput(host, channel)[i];
      plugin->processedSequence = host->sequence - sequenceLag.load();
    }
    // A slow plug-in: the answer to what it read comes late.
    if (delayed < delayedWakes.load()) {
      ++delayed;
      // Both slots stay held during this sleep, and the host is woken only after it.
      std::this_thread::sleep_for(milliseconds(delayMs.load()));
    }
    if (host)
      _ipc->releaseHostSlot();
    if (plugin)
      _ipc->releasePluginSlot();
    // Counted before the wake, so a woken host side already finds this answer included.
    wakes.fetch_add(1);
    _ipc->hostSemaphore()->wake();
  }
}

}  // namespace VstTest
