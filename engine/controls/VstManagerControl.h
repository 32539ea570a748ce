#pragma once
// The node /Engine/VstManager: the plug-in folders (the default VST folders and one custom folder),
// commands to start a quick or a full scan, to skip, ignore or abort the plug-in in check and to
// take a plug-in off the ignore list, the scan's progress, and the pending, ignored and available
// plug-in lists. The decks' VST effect nodes offer what AvailablePlugins lists.
//
// The lists carry their entries as one comma-separated text, so a path holding a comma is left out
// of them (with a warning): it would read as two entries.
//
// Threads: engine thread only (the node, its scanner and its slots). No locks.

#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

#include "common/state/RefCounted.h"
#include "engine/core/VelkNode.h"
#include "engine/effects/VstManagerControlInterface.h"

namespace Velk {
class VstManager;
}

class VstManagerControl : public QObject, public VelkNode, public VstManagerControlInterface {
  Q_OBJECT

public:
  // The scanner keeps its cache in cacheFolder and runs the host program from applicationFolder.
  VstManagerControl(Node* parent, StateMap* stateMap, const QDir& cacheFolder, const QString& applicationFolder);
  ~VstManagerControl() override;

  /// From then on a change of CustomDirPath starts a quick scan.
  void setStarted(bool started) override { _startUpDone = started; }
  void stateChanged(Property* property) override;

  Velk::VstManager* manager() const { return _manager; }

  /// The default plug-in folders that exist, in order: $VST_PATH and $LXVST_PATH (colon-separated)
  /// when either is set, else ~/.lxvst, ~/.vst, /usr/lib/lxvst, /usr/local/lib/lxvst, /usr/lib/vst.
  static QStringList defaultVstFolders();

private slots:
  void _scanProgress(qreal progress, const QString& name);
  void _scanFinished();

private:
  void _scan(bool fullCheck);
  void _refreshState();
  void _setList(Property* property, const QStringList& paths);
  void _setInteger(Property* property, int value);

  Velk::VstManager* _manager = nullptr;  // a Qt child of this node
  bool _startUpDone = false;
  bool _removingGuard = false;
  ilx::RefPtr<Property> _customDirPath, _pendingPlugins, _ignoredPlugins, _availablePlugins, _updatePlugins,
      _scanDialogAutoCloseInterval, _scanPlugins, _skipCurrentPlugin, _ignoreCurrentPlugin, _abortScan,
      _currentPluginName, _scanProgressState, _removePluginFromIgnoredList, _refreshStateFlag, _refreshText;
};
