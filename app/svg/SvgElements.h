/*
 * Gives the parser's element functions uniform signatures, matching the four function pointer
 * types below, so that code can pick one by element and call it without knowing which it has. Node
 * factories return a new node, or nullptr when the element makes none. Utility readers act on an
 * existing parent and report with a bool. Paint servers follow the same split: a factory makes the
 * style property, and child readers are then handed that property instead of a node.
 */
#pragma once
// The parser's element functions: node factories for the containers, shapes, images, text and
// use; the readers of utility elements; the paint-server factories (gradients, solid colour,
// font) and the readers of their children.

#include <QXmlStreamAttributes>

namespace Velk {

// Forward declarations are enough, as the signatures use these classes just through pointers.
class QSvgHandler;
class QSvgNode;
class QSvgStyleProperty;

using SvgNodeFactory = QSvgNode* (*)(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*);
using SvgUtilityReader = bool (*)(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*);
using SvgPaintServerFactory = QSvgStyleProperty* (*)(QSvgNode* parent, const QXmlStreamAttributes&, QSvgHandler*);
using SvgPaintServerChildReader = bool (*)(QSvgStyleProperty* server, const QXmlStreamAttributes&, QSvgHandler*);

// Also resets the handler's default length unit to pixels, so it affects how later elements are
// read.
QSvgNode* createSvgNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
QSvgNode* createGNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
QSvgNode* createDefsNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
QSvgNode* createSwitchNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
// Makes a QSvgCircle from the bounding box of the centre and radius.
QSvgNode* createCircleNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
QSvgNode* createEllipseNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
// Returns nullptr when the image can't be found, decoded or kept within the size limit, so callers
// must expect no node.
QSvgNode* createImageNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
QSvgNode* createLineNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
// Reads the d attribute up to the handler's limit on points for one shape.
QSvgNode* createPathNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
// Polygon and polyline read their points in the same way; the closing edge is added when a polygon
// is drawn.
QSvgNode* createPolygonNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
QSvgNode* createPolylineNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
// Takes the radii in user units but hands them to the node as percentages of half the sides.
QSvgNode* createRectNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
QSvgNode* createTextNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
// Builds on createTextNode and adds the area's size, so the result is a QSvgText as well.
QSvgNode* createTextAreaNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
QSvgNode* createTspanNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
/// Refuses a link to the use's own parent or an ancestor, which would repeat itself for ever.
QSvgNode* createUseNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
/// The animation and video elements, which make nothing.
QSvgNode* createNothing(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);

// Adds a line break to a text area; returns false for a null parent or one of another type.
bool parseTbreakElement(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseStyleElement(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseAnimateColorElement(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseAnimateTransformElement(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
/// The elements that are accepted and ignored.
bool parseSkippedElement(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);

// The factories from here on return a style property rather than a node, so their results can't be
// used where a node is expected.
QSvgStyleProperty* createLinearGradientNode(QSvgNode* parent, const QXmlStreamAttributes& attributes,
                                            QSvgHandler* handler);
QSvgStyleProperty* createRadialGradientNode(QSvgNode* parent, const QXmlStreamAttributes& attributes,
                                            QSvgHandler* handler);
QSvgStyleProperty* createSolidColorNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
QSvgStyleProperty* createFontNode(QSvgNode* parent, const QXmlStreamAttributes& attributes, QSvgHandler* handler);

// Child readers receive the server as the base type, so one that needs a particular kind has to
// establish it before casting.
bool parseStopElement(QSvgStyleProperty* server, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseFontFaceElement(QSvgStyleProperty* server, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseFontFaceNameElement(QSvgStyleProperty* server, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseGlyphElement(QSvgStyleProperty* server, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseSkippedPaintServerChild(QSvgStyleProperty* server, const QXmlStreamAttributes& attributes,
                                  QSvgHandler* handler);

}  // namespace Velk
