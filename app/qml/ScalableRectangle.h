#pragma once
// The skin's rectangle ("ScalableRectangle"): everything of Qt Quick's rectangle (colour, gradient,
// border, radius), drawn by the scene graph and so sharp at every view scale, whose border keeps
// its width in device pixels however the view scales it, unless `descaleBorder` lets it grow and
// shrink with the view. Its tool-tip text reaches the skin through the view's tool-tip routing,
// which reads the item's "toolTip".
//
// Threads: GUI thread; updatePaintNode runs while the GUI thread waits for the scene to sync.

#include <QtQml/qqml.h>
#include <QtQuick/private/qquickrectangle_p.h>
#include <QString>

class DevicePixels;

class ScalableRectangle : public QQuickRectangle {
  Q_OBJECT
  Q_PROPERTY(QString toolTipText READ toolTipText WRITE setToolTipText NOTIFY toolTipTextChanged)
  Q_PROPERTY(QString toolTip READ toolTipText WRITE setToolTipText NOTIFY toolTipTextChanged)
  Q_PROPERTY(bool descaleBorder READ descaleBorder WRITE setDescaleBorder NOTIFY descaleBorderChanged)

public:
  explicit ScalableRectangle(QQuickItem* parent = nullptr);

  QString toolTipText() const { return _toolTipText; }
  /// Emits toolTipTextChanged only for a new text.
  void setToolTipText(const QString& text);
  bool descaleBorder() const { return _descaleBorder; }
  /// Emits descaleBorderChanged and repaints every time, also with the same value.
  void setDescaleBorder(bool descale);

signals:
  void toolTipTextChanged();
  void descaleBorderChanged();

protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
  QString _toolTipText;
  bool _descaleBorder = false;
  DevicePixels* const _devicePixels;
};

QML_DECLARE_TYPE(ScalableRectangle)
