#pragma once
// The waveform data model of one state path (a deck's or a sampler's waveform), as the context
// object hands it to QML. The waveform widgets fill in what it holds; until they exist it is only
// the type QML sees.

#include <QObject>

class Sampler : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
};
