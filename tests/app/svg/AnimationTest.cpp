// Animated styles on a manual clock: translate over time with repeat, freeze and indefinite
// repeat, replace and sum against the static transform, colour between two values, and timings
// that would index outside the values.
#include <gtest/gtest.h>

#include "SvgTestSupport.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// A 200 × 20 document with a red 10 × 10 square at the origin and a clock the test sets.
struct AnimatedDocument {
  AnimatedDocument() {
    setGeometry(document, QSize(200, 20), QRectF(0, 0, 200, 20));
    // The clock reads now through this object, so an AnimatedDocument must stay where it was made.
    // now is declared before document and therefore outlives it.
    document.animationClock().setTimeSource([this] { return now; });
    square = addRect(&document, QRectF(0, 0, 10, 10), Qt::red);
    // Started while now is 0, so the time given to at() is also the elapsed time. A clock left to
    // start with the first draw would count from that draw instead.
    document.startAnimationClock();
  }
  QImage at(qint64 ms) {
    now = ms;
    return drawDocument(document, 200, 20);
  }
  qint64 now = 0;
  QSvgTinyDocument document;
  QSvgRect* square;
};

// Moves from x = 0 to toX between begin and end. The arguments are two triples, start and end, of
// which a translation needs only x and y. A negative repeat means without end.
QSvgAnimateTransform* translation(qreal begin, qreal end, qreal toX, QSvgAnimateTransform::Additive additive,
                                  bool freeze = false, qreal repeat = 1) {
  auto* animation = new QSvgAnimateTransform(begin, end, 0);
  animation->setArgs(QSvgAnimateTransform::TRANSLATE, additive, {0, 0, 0, toX, 0, 0});
  animation->setFreeze(freeze);
  animation->setRepeatCount(repeat);
  return animation;
}

}  // namespace

TEST(SvgAnimation, TranslateFollowsTheClock) {
  struct Case {
    const char* name;
    bool freeze;
    qreal repeat;
    qint64 t;
    int left;
  };
  // The run lasts 1000 from 100 on, so progress is (t - 100) / 1000: at 600 it is 0.5, left edge
  // 50; at 1600 it is 1.5, half way through the second cycle, again 50; at 1850 it is 1.75, left
  // edge 75. At 1200 a single run is over, and only freeze keeps its last value of 100.
  const Case cases[] = {
      {"before the begin", false, 1, 50, 0},  // begins at 100
      {"half way", false, 1, 600, 50},
      {"after the end", false, 1, 1200, 0},
      {"frozen after the end", true, 1, 1200, 100},
      {"indefinite, second cycle", false, -1, 1600, 50},
      {"twice, second cycle", false, 2, 1850, 75},
  };
  for (const Case& c : cases) {
    AnimatedDocument animated;
    animated.square->appendStyleProperty(translation(100, 1100, 100, QSvgAnimateTransform::REPLACE, c.freeze, c.repeat),
                                         QString());
    // The square starts at x = 0 and one unit is one pixel, so its left edge is the translation
    // itself.
    EXPECT_EQ(inkBounds(animated.at(c.t)).left(), c.left) << c.name;
  }
}

TEST(SvgAnimation, ReplaceSetsTheStaticTransformAsideAndSumAddsToIt) {
  struct Case {
    QSvgAnimateTransform::Additive additive;
    int left;
  };
  // At 500 the animation alone gives 50. Replacing drops the static 20, summing gives 20 + 50 =
  // 70.
  for (const Case& c : {Case{QSvgAnimateTransform::REPLACE, 50}, Case{QSvgAnimateTransform::SUM, 70}}) {
    AnimatedDocument animated;
    animated.square->appendStyleProperty(new QSvgTransformStyle(QTransform::fromTranslate(20, 0)), QString());
    animated.square->appendStyleProperty(translation(0, 1000, 100, c.additive), QString());
    EXPECT_EQ(inkBounds(animated.at(500)).left(), c.left) << c.additive;
    // After the end the static transform is back.
    EXPECT_EQ(inkBounds(animated.at(1500)).left(), 20) << c.additive;
  }
}

TEST(SvgAnimation, ScaleWithoutYScalesUniformlyAndRotationTurnsAboutItsCentre) {
  QSvgAnimateTransform scale(0, 1000, 0);
  // The y factors are 0, which stands for "same as x" and not for a flat shape: half way from 1 to
  // 3 both axes have 2.
  scale.setArgs(QSvgAnimateTransform::SCALE, QSvgAnimateTransform::REPLACE, {1, 0, 0, 3, 0, 0});
  scale.resolveMatrix(500);
  EXPECT_EQ(scale.currentTransform().m11(), 2);
  EXPECT_EQ(scale.currentTransform().m22(), 2);

  QSvgAnimateTransform rotate(0, 1000, 0);
  // Each triple is angle, centre x, centre y. Half way from 0 to 180 is a quarter turn about (10,
  // 10), which takes (20, 10), 10 to the right of the centre, to (10, 20), 10 below it.
  rotate.setArgs(QSvgAnimateTransform::ROTATE, QSvgAnimateTransform::REPLACE, {0, 10, 10, 180, 10, 10});
  rotate.resolveMatrix(500);
  const QPointF turned = rotate.currentTransform().map(QPointF(20, 10));
  // Compared with a tolerance, as the rotated coordinates need not come out exact.
  EXPECT_NEAR(turned.x(), 10, 1e-9);
  EXPECT_NEAR(turned.y(), 20, 1e-9);
}

TEST(SvgAnimation, ColourMovesBetweenItsValues) {
  AnimatedDocument animated;
  auto* colour = new QSvgAnimateColor(0, 1000, 0);
  colour->setArgs(true, {Qt::red, Qt::blue});
  animated.square->appendStyleProperty(colour, QString());
  // Half way red falls from 255 to 127.5 and blue rises to it; both are cut to 127.
  EXPECT_EQ(animated.at(500).pixel(5, 5), qRgb(127, 0, 127));

  // Before its begin it leaves the fill as it was, for the element and what follows it.
  AnimatedDocument late;
  auto* later = new QSvgAnimateColor(1000, 2000, 0);
  later->setArgs(true, {Qt::green, Qt::blue});
  late.square->appendStyleProperty(later, QString());
  // Has no fill of its own, so it would show a colour that the square's animation left behind.
  QSvgRect* next = addRect(&late.document, QRectF(20, 0, 10, 10));
  const QImage image = late.at(500);
  EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));
  // Black is the SVG default fill, so nothing leaked from the square.
  EXPECT_EQ(image.pixel(25, 5), qRgb(0, 0, 0));
  EXPECT_EQ(next->ownStyleProperty(FILL), nullptr);
}

TEST(SvgAnimation, TimingsOutsideTheValuesComputeNothingOutOfRange) {
  struct Case {
    const char* name;
    qreal begin, end, repeat;
    QVector<qreal> args;
    QList<QColor> colors;
    qint64 t;
    int left;
  };
  // Each row drives a translation and a colour with the same timing. An end before the begin
  // leaves the square at 0. Any negative repeat is endless: 99500 is 99.5 cycles, so 50. One
  // triple holds its only value, 10, and fewer than three numbers count as none.
  const Case cases[] = {
      {"negative duration", 0, -1000, 1, {0, 0, 0, 100, 0, 0}, {Qt::red, Qt::blue}, 500, 0},
      {"negative duration, indefinite", 500, 0, -1, {0, 0, 0, 100, 0, 0}, {Qt::red, Qt::blue}, 800, 0},
      {"indefinite, many cycles on", 0, 1000, -5, {0, 0, 0, 100, 0, 0}, {Qt::red}, 99500, 50},
      {"a single value", 0, 1000, 1, {10, 0, 0}, {Qt::green}, 400, 10},
      {"no values", 0, 1000, 1, {}, {}, 400, 0},
      {"a partial triple", 0, 1000, 1, {5, 5}, {Qt::green}, 400, 0},
  };
  for (const Case& c : cases) {
    AnimatedDocument animated;
    auto* move = new QSvgAnimateTransform(c.begin, c.end, 0);
    move->setArgs(QSvgAnimateTransform::TRANSLATE, QSvgAnimateTransform::SUM, c.args);
    move->setRepeatCount(c.repeat);
    animated.square->appendStyleProperty(move, QString());
    auto* colour = new QSvgAnimateColor(c.begin, c.end, 0);
    colour->setArgs(true, c.colors);
    colour->setRepeatCount(c.repeat);
    animated.square->appendStyleProperty(colour, QString());
    const QRect ink = inkBounds(animated.at(c.t));
    EXPECT_EQ(ink.left(), c.left) << c.name;
    // The square must still be drawn whole, whatever the timing did to its transform or fill.
    EXPECT_EQ(ink.width(), 10) << c.name;
  }
}
