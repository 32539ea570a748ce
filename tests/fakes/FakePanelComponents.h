#pragma once
// Doubles of the QML items' subsystem's parts that the panel's context object owns: waveform data
// models made per path on first use, and a request writer that only exists.

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "app/qml/PanelComponentFactory.h"
#include "app/qml/Sampler.h"
#include "app/qml/SamplerList.h"
#include "app/qml/WaveformRequestWriter.h"

class FakeSamplerList : public SamplerList {
public:
  ~FakeSamplerList() override { qDeleteAll(samplers); }
  Sampler* getSampler(const QString& path) override {
    Sampler*& sampler = samplers[path];
    if (!sampler)
      sampler = new Sampler;
    return sampler;
  }
  void processWaveformMessage(const char* message, int size) override { messages.append(QByteArray(message, size)); }

  QHash<QString, Sampler*> samplers;
  QList<QByteArray> messages;
};

class FakeWaveformRequestWriter : public WaveformRequestWriter {};

class FakePanelComponentFactory : public PanelComponentFactory {
public:
  SamplerList* createSamplerList(StateMap*) override { return new FakeSamplerList; }
  WaveformRequestWriter* createWaveformRequestWriter(PanelServices*) override { return new FakeWaveformRequestWriter; }
};
