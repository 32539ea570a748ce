#pragma once
// The waveform model of the track on one deck, as far as drawing it needs: the peak waveform at
// many resolutions, the beat grid with its tempo anchors, the cue point, the loop ends, the five
// quick cues, the track length and its sample rate. The sampler list feeds it the waveform
// messages of pipe 3 (addData); the waveform widgets and their painters read it, report which
// samples they show and edit tempo anchors through it. Nothing is kept: a new track, or an aborted
// load, empties it. A skin may declare one in QML: it has no path and no message ever reaches it.
//
// Levels: level d holds the base peaks (one per 256 frames) reduced by the factor d + 1, one level
// per whole second of track. The fine levels (up to the zoom's eagerLevelCount), the 21 coarsest
// ones and those a painter asked for are extended after each sample message, over the new peaks
// only: a factor below 64 from the maxima of the message's peaks over windows of 2 to 32 peaks (two
// reads a value), a coarser one through a finer level where that saves reads; any other level is
// built the first time sampleAt needs it.
//
// Threads: GUI thread only (messages, painting and mouse edits all run there).

#include <QtQml/qqml.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/panel/WaveformMarker.h"

class WaveformRequestWriter;

class Sampler : public QObject {
  Q_OBJECT
  Q_PROPERTY(int trackLength READ trackLength)
  Q_PROPERTY(int regularBeatLength READ regularBeatLength NOTIFY regularBeatLengthChanged)
public:
  /// The five quick cues of a deck.
  static constexpr int kQuickCueCount = 5;
  /// Frames per base peak.
  static constexpr int kFramesPerPeak = 256;

  /// The model of a state path such as "/Engine/Deck2/Sampler" (deck index 1).
  Sampler(const QString& path, QObject* parent);
  /// The model a skin declares: no path, no deck.
  explicit Sampler(QObject* parent = nullptr);
  ~Sampler() override;

  // ---- feed ------------------------------------------------------------------------------------
  /// Applies one waveform message: data points behind its header, length is the data's byte count
  /// and type its DataHeaderType. A message of an unknown type, or with less data than its type
  /// needs, changes nothing and writes a debug line.
  void addData(const char* data, int length, int type);
  /// Where tempo-anchor requests go (not owned); set by the scrolling widget. Without one, and
  /// without pipe 3, the model sends nothing.
  void setRequestWriter(WaveformRequestWriter* writer) { _requestWriter = writer; }
  WaveformRequestWriter* requestWriter() const { return _requestWriter; }
  /// Sets the fine levels kept up to date from the waveform zoom in seconds (40 s gives 34).
  void setWaveformZoom(float zoom);

  // ---- what the widgets and painters read --------------------------------------------------------
  /// 0-based deck number from the path; -1 when the path names no deck.
  int deckIndex() const { return _deckIndex; }
  const QString& path() const { return _path; }
  int trackLength() const { return _trackLength; }
  /// Frames per second; 0 without one, or for one outside the rates of audio tracks.
  double sampleRate() const { return _sampleRate; }
  /// Frames between neighbouring grid markers; 0 for an empty grid.
  int regularBeatLength() const { return _regularBeatLength; }
  bool loopActive() const { return _loopActive; }
  float peakMaximum() const { return _peakMaximum; }
  int mostLeftSample() const { return _mostLeftSample; }
  int mostRightSample() const { return _mostRightSample; }
  int firstAnchorPosition() const { return _firstAnchorPosition; }
  int anchorCount() const { return _anchorCount; }
  int expectedBeatCount() const { return _expectedBeatCount; }
  WaveformMarker* loopInMarker() const { return _loopInMarker.get(); }
  WaveformMarker* loopOutMarker() const { return _loopOutMarker.get(); }
  WaveformMarker* cueMarker() const { return _cueMarker.get(); }
  QVector<WaveformMarker*> visibleBeatMarkers() const { return _visibleBeatMarkers; }
  /// The grid in position order, with the two outer markers once beat data replaced it.
  QVector<WaveformMarker*> beatMarkers() const { return _beatMarkers; }
  QVector<WaveformMarker*> tempoAnchors() const { return _tempoAnchors; }
  /// Always five, quick cue 1 first.
  QVector<WaveformMarker*> quickCueMarkers() const { return _quickCueMarkers; }
  QVector<WaveformPart> parts() const { return _parts; }

  int levelCount() const { return _levelCount; }
  int eagerLevelCount() const { return _eagerLevelCount; }
  int coarseLevelStart() const { return _coarseLevelStart; }
  /// Indexes of the levels a painter asked for, in the order asked.
  QList<int> demandLevels() const { return _demandLevels; }
  /// Level index (factor index + 1); null while it is not built. Level 0 is the base peaks.
  const std::vector<float>* level(int index) const;
  const std::vector<float>& baseSamples() const { return _baseSamples; }
  int expectedSampleCount() const { return _expectedSampleCount; }
  int processedSampleCount() const { return _processedSampleCount; }

  bool hasWaveform() const;
  bool hasAnchors() const { return _anchorCount > 0; }
  bool hasVisibleBeatMarkers() const { return !_visibleBeatMarkers.isEmpty(); }
  /// The part of the track whose waveform has arrived, 0 to 1; 0 without a track.
  double loadedFraction() const;
  /// The peak for a pixel column covering the track fractions from to to, 0 to 1. Builds the
  /// level it needs when nobody has yet, and keeps it up to date from then on.
  float sampleAt(double from, double to);
  /// Whether the position falls into the column from..to; false without a track.
  bool positionInColumn(double from, double to, int position) const;
  /// Whether the whole column from..to lies inside start..end (loop shading); false without a track.
  bool columnInRange(double from, double to, int start, int end) const;
  /// The grid marker to start drawing from: the one before the first at or after position (that
  /// first one when it leads the grid, the grid's first when none reaches position); null for an
  /// empty grid.
  WaveformMarker* beatAtOrBefore(int position) const;
  /// The index in the grid of beatAtOrBefore's marker; -1 for an empty grid.
  int beatIndexAtOrBefore(int position) const;
  bool isOutsideGrid(WaveformMarker* marker) const { return !_beatMarkers.contains(marker); }
  /// The grid neighbours; null for null, for a marker outside the grid and at the grid's ends.
  WaveformMarker* nextBeat(WaveformMarker* marker) const;
  WaveformMarker* previousBeat(WaveformMarker* marker) const;
  /// Whether there are tempo anchors both before and after the marker.
  bool hasAnchorsOnBothSides(WaveformMarker* marker) const;

  // ---- what the widgets and painters write -------------------------------------------------------
  void setMostLeftSample(int sample);
  void setMostRightSample(int sample);
  /// Lists the marker as visible unless it is listed already.
  void addVisibleBeatMarker(WaveformMarker* marker);
  /// Marks every visible beat marker as not drawn and forgets them.
  void clearVisibleBeatMarkers();
  void decrementAnchorCount();
  /// Forgets a tempo anchor; when it was the last, tells the engine the track has none.
  void removeTempoAnchor(WaveformMarker* marker);
  /// The track's coloured parts, which the overview draws along its top; the waveform feed carries
  /// none, and a new track empties them.
  void setParts(QVector<WaveformPart> parts);

signals:
  void markerPositionChanged();
  void newSamplesProcessed();
  void phaseGridMarkersLoaded();
  void newTrack();
  void newTrackLoaded();
  void tempoAnchorsChanged();
  /// For skins; the model never emits it.
  void waveformZoomChanged(float value);
  void scratchWheelModeChanged(int value);
  void regularBeatLengthChanged();
  void fileLoadAborted();
  void mostRightSampleChanged();
  void mostLeftSampleChanged();

public slots:
  /// Switches the loop's shading on or off, when both loop ends exist and span less than the whole
  /// track in the right order.
  void switchLoop();
  /// Skins may ask to save the levels; the model keeps nothing, so nothing is saved.
  void saveMipMapLevels() {}

private:
  void _reset();
  void _setSampleRate(double rate);
  void _buildRegularGrid();
  void _addSamples(const char* data, int count);
  void _startBeatData(int32_t status, int32_t valueCount);
  void _addBeats(const char* data, int records);
  void _takeOverPendingGrid();
  /// Frees the grid; visible markers and tempo anchors forget the freed markers.
  void _freeGrid();
  void _setMarker(std::unique_ptr<WaveformMarker>& marker, WaveformMarker::Kind kind, int32_t position);
  void _setQuickCue(uint32_t index, int32_t position);
  void _resetQuickCues();
  /// Makes room for levelCount levels; demanded levels beyond them are forgotten.
  void _fitLevels();
  /// The level of the factor, made empty and noted as built if it was not.
  std::vector<float>& _builtLevel(int factor);
  /// Extends a level by the base peaks that completed new values of it.
  void _extendLevel(std::vector<float>& level, int factor) const;
  /// Computes the window maxima over the base peaks from first to the last.
  void _buildWindows(size_t first);
  /// Extends a fine level from the window maxima; false when they do not cover its new values.
  bool _extendFromWindows(std::vector<float>& level, int factor, size_t built, size_t wanted) const;
  /// The factor of the built level that computes wanted values of a coarser one with the fewest
  /// reads; 1 for the base peaks.
  int _finerSourceFactor(int factor, size_t wanted) const;
  void _sendTrackHasAnchors(int value);

  int32_t _mostRightSample = 0;
  int32_t _mostLeftSample = 0;
  float _peakMaximum = 0.0f;
  int32_t _deckIndex;
  QString _path;
  WaveformRequestWriter* _requestWriter = nullptr;
  int32_t _trackLength = 0;
  double _sampleRate = 0.0;
  int32_t _regularBeatLength = 0;
  bool _loopActive = false;
  std::vector<std::optional<std::vector<float>>> _levels;
  // The factors whose level is built, ascending.
  std::vector<int> _builtFactors;
  QList<int> _demandLevels;
  int32_t _levelCount = 0;
  int32_t _eagerLevelCount = 0;
  int32_t _coarseLevelStart = 0;
  std::vector<float> _baseSamples;
  // The maxima of the base peaks from _windowFirst over windows of 2, 4, ..., 32 peaks, each peak
  // taken as at least 0: one row of _windowLength values per window size, the last ones of a row
  // unused. Valid only while a sample message extends the levels (_windowLength is 0 otherwise);
  // freed once the track has loaded.
  std::vector<float> _windowMaxima;
  size_t _windowFirst = 0;
  size_t _windowLength = 0;
  int32_t _expectedSampleCount = 0;
  int32_t _processedSampleCount = 0;
  QVector<WaveformMarker*> _visibleBeatMarkers;  // not owned: markers of the grid
  QVector<WaveformMarker*> _beatMarkers;         // owned
  QVector<WaveformMarker*> _pendingBeatMarkers;  // owned
  QVector<WaveformMarker*> _tempoAnchors;        // not owned: markers of the grid or pending ones
  int32_t _anchorCount = 0;
  int32_t _expectedBeatCount = 0;
  int32_t _firstAnchorPosition = -1;
  std::unique_ptr<WaveformMarker> _loopInMarker;
  std::unique_ptr<WaveformMarker> _loopOutMarker;
  std::unique_ptr<WaveformMarker> _cueMarker;
  QVector<WaveformMarker*> _quickCueMarkers;  // owned, always five
  QVector<WaveformPart> _parts;
};

QML_DECLARE_TYPE(Sampler)
