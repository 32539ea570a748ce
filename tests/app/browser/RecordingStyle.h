#pragma once
// A style that draws as Fusion does and keeps the option of every item cell, header section and
// progress bar it is asked to draw, so a test sees what the browser's painting asked for.

#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVector>

class RecordingStyle : public QProxyStyle {
public:
  RecordingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_ItemViewItem) {
      if (const auto* cell = qstyleoption_cast<const QStyleOptionViewItem*>(option))
        cells.append(*cell);
    } else if (element == CE_ProgressBar) {
      if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option))
        bars.append(*bar);
    } else if (element == CE_Header || element == CE_HeaderSection) {
      if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option))
        (element == CE_Header ? headers : sections).append(*header);
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  void clear() {
    cells.clear();
    bars.clear();
    headers.clear();
    sections.clear();
  }
  /// The cell drawn last for the index; null when it was not drawn.
  const QStyleOptionViewItem* cellOf(const QModelIndex& index) const {
    for (int i = cells.size() - 1; i >= 0; --i)
      if (cells.at(i).index == index)
        return &cells.at(i);
    return nullptr;
  }
  /// The header section drawn last for a section of the header; null when it was not drawn.
  const QStyleOptionHeader* headerOf(int section) const {
    for (int i = headers.size() - 1; i >= 0; --i)
      if (headers.at(i).section == section)
        return &headers.at(i);
    return nullptr;
  }

  mutable QVector<QStyleOptionViewItem> cells;
  mutable QVector<QStyleOptionProgressBar> bars;
  mutable QVector<QStyleOptionHeader> headers;   // whole sections of header views
  mutable QVector<QStyleOptionHeader> sections;  // section backgrounds only
};
