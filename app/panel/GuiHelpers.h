#pragma once
// Free helpers of the panel's GUI: shortening a display text step by step until it fits, and the
// picture of a QML item with all its descendants (what follows the mouse during a drag), taken
// asynchronously or awaited.
//
// Threads: GUI thread.

#include <QImage>
#include <QSharedPointer>
#include <QSize>
#include <QString>

class QQuickItem;
class QQuickItemGrabResult;

namespace Velk {

/// One shortening step of text; stage is read and advanced. A new text starts at a stage of 0 or
/// less; the caller stops once stage is 3. The steps, each falling through to the next when it
/// changes nothing: simplify white space (stage 1); join the words, capitalising the first letter
/// of each joined word (stage 2); drop the last vowel (stage stays 2); once no vowel is left, drop
/// the middle character (stage 3).
QString abbreviateStep(QString text, int* stage);

/// Renders item and its descendants, each under its own transform, into an image, asynchronously:
/// the result's ready() signal tells when its image is there. Null when the item cannot be grabbed
/// (not in a visible window). targetSize scales the picture; an empty size keeps the item's.
QSharedPointer<QQuickItemGrabResult> grabItemTree(QQuickItem* item, const QSize& targetSize = QSize());

/// The picture grabItemTree takes, awaited: the window draws it with its next frame. Meanwhile the
/// user's input waits in its queue, so that what the hand did next (the release of a drag about to
/// start, say) still comes after whatever the caller does with the picture. A window that draws no
/// frame is given half a second. Null when the item cannot be grabbed or its picture did not come.
QImage awaitItemTree(QQuickItem* item, const QSize& targetSize = QSize());

}  // namespace Velk
