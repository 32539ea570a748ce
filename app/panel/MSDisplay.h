#pragma once
// The developer's graph of a view's frame times: one pixel column per frame, newest on the left,
// one pixel per millisecond, bars hanging from the top edge.
//
// Threads: GUI thread.

#include <QWidget>

class VelkDeclarativeView;

class MSDisplay : public QWidget {
  Q_OBJECT
public:
  explicit MSDisplay(VelkDeclarativeView* view);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  VelkDeclarativeView* const _view;
};
