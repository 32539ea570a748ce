#pragma once
// The SVG parser: reads one input with QXmlStreamReader and builds a document tree from the start
// tags, end tags, character data and processing instructions, in document order. The element
// functions it calls live in SvgElements.h; attribute and style handling in
// SvgPresentationAttributes.h and SvgStyleSelector.h.
//
// A skin file comes from outside, so the parser bounds what one input may cost: its size, element
// count, nesting depth, node count with use references expanded, style rules, the work of matching
// them to elements, entity expansion, and the points of each shape and of the whole drawing (which
// the cost of every draw follows). Passing a bound fails the load with a reason the reader reports
// as its error.

#include <QColor>
#include <QHash>
#include <QStack>
#include <QString>
#include <QXmlStreamAttributes>
#include <memory>

#include "app/svg/SvgRefCounted.h"
#include "app/svg/SvgValueSyntax.h"

class QIODevice;
class QXmlStreamReader;
namespace QCss {
class Parser;
struct Declaration;
}  // namespace QCss

namespace Velk {

class QSvgNode;
class QSvgStyleProperty;
class QSvgStyleSelector;
class QSvgTinyDocument;
struct SvgStyleDeclaration;

class QSvgHandler {
public:
  /// What one input may cost at most.
  static constexpr qint64 maxInputBytes = 16 * 1024 * 1024;
  static constexpr int maxElements = 100000;
  static constexpr int maxDepth = 256;
  static constexpr qint64 maxExpandedNodes = 200000;
  static constexpr int maxStyleRules = 10000;
  /// Compound selectors tested against elements, and declarations the rules apply to them, summed
  /// over the document.
  static constexpr qint64 maxStyleSelectorTests = 4000000;
  static constexpr qint64 maxStyleDeclarations = 250000;
  /// Characters one entity may expand into, and characters all entity references may add.
  static constexpr int maxEntityExpansion = 4096;
  static constexpr qint64 maxEntityCharacters = 1000000;
  /// Points of one path, polygon, polyline or glyph (a path's move, line, curve and control points).
  static constexpr int maxShapePoints = 200000;
  /// Points of every shape drawn, use references expanded, and of every glyph.
  static constexpr qint64 maxDocumentPoints = 500000;

  /// Each constructor reads the whole input. Referenced files (images, style sheets) are opened
  /// only inside resourceFolder; an empty folder opens none.
  QSvgHandler(QIODevice* device, const QString& resourceFolder = QString());
  QSvgHandler(const QByteArray& contents, const QString& resourceFolder = QString());
  /// Reads from the caller's reader, up to the end tag of an svg element.
  QSvgHandler(QXmlStreamReader* reader, const QString& resourceFolder = QString());
  ~QSvgHandler();
  QSvgHandler(const QSvgHandler&) = delete;
  QSvgHandler& operator=(const QSvgHandler&) = delete;

  /// The document built; the caller takes it over. Null when the root was not svg.
  QSvgTinyDocument* document() const { return _document; }
  /// Whether a document was built and the reader saw no error.
  bool ok() const;
  QString errorString() const;
  qint64 lineNumber() const;
  /// The latest end of any animation, in milliseconds.
  int animationDuration() const { return _animationEnd; }

  /// The colour currentColor stands for: the color property in force, black without one.
  QColor currentColor() const;
  /// The color property of the element being read.
  void replaceScopeColor(const QColor& color);
  SvgLengthUnit defaultLengthUnit() const { return _defaultLengthUnit; }
  void setDefaultLengthUnit(SvgLengthUnit unit) { _defaultLengthUnit = unit; }
  void raiseAnimationEnd(int end) { _animationEnd = qMax(_animationEnd, end); }
  QSvgStyleSelector* styleSelector() const { return _selector.get(); }
  void setInStyleSheet(bool inStyleSheet) { _inStyleSheet = inStyleSheet; }
  /// The folder referenced files must lie in; empty when none may be opened.
  QString resourceFolder() const { return _resourceFolder; }
  /// Parses CSS text and adds it to the selector's sheets; too many rules fail the load.
  void addStyleSheet(const QString& css);
  /// The declarations of the style rules that match the node, as long as the document stays within
  /// its selector tests and declarations; past them the load fails and none are returned.
  QVector<QCss::Declaration> styleDeclarationsFor(QSvgNode* node);
  /// Counts a glyph's points toward the document's; fails the load past a bound.
  void countGlyphPoints(int points);
  /// Splits a style attribute into its declarations.
  void splitStyleAttribute(const QString& text, QVector<SvgStyleDeclaration>* declarations);

private:
  void _init(const QString& resourceFolder);
  void _readDocument();
  bool _onStartElement(const QString& name, const QXmlStreamAttributes& attributes);
  void _onEndElement(const QStringRef& name);
  void _onCharacters(const QStringRef& text);
  void _onProcessingInstruction(const QString& target, const QString& data);
  void _resolvePaintServers(QSvgNode* node);
  /// Counts a new node and its points (and, for a use, what it repeats); fails the load past a bound.
  void _countNodes(QSvgNode* node);
  void _countPoints(const QString& shape, qint64 shapePoints, qint64 drawnPoints);
  /// Counts what the references to the declared entities in the rest of the input would expand to.
  void _countEntityReferences();
  /// Counts the characters a token delivers; entity references make them outnumber the input read.
  void _countDeliveredCharacters();
  void _fail(const QString& reason);

  QSvgTinyDocument* _document = nullptr;
  QStack<QSvgNode*> _nodes;
  QStack<int> _elementKinds;
  QStack<int> _whitespaceModes;
  QSvgRef<QSvgStyleProperty> _paintServer;
  SvgLengthUnit _defaultLengthUnit = SvgLengthUnit::Px;
  QStack<QColor> _colors;
  QStack<int> _colorScopes;
  bool _inStyleSheet = false;
  std::unique_ptr<QSvgStyleSelector> _selector;
  int _animationEnd = 0;
  QXmlStreamReader* _xml = nullptr;
  bool _ownsReader = false;
  std::unique_ptr<QCss::Parser> _styleAttributeParser;
  QString _resourceFolder;
  int _elementCount = 0;
  // The whole input when the handler reads it from bytes or a device.
  QByteArray _input;
  int _styleRuleCount = 0;
  qint64 _styleSelectorTests = 0;
  qint64 _styleDeclarations = 0;
  qint64 _deliveredCharacters = 0;
  qint64 _expandedNodes = 0;
  qint64 _expandedPoints = 0;
  // What each element's subtree stands for, use references expanded.
  struct SubtreeCost {
    qint64 nodes = 0;
    qint64 points = 0;
  };
  QHash<const QSvgNode*, SubtreeCost> _subtreeCosts;
  QStack<SubtreeCost> _openSubtreeCosts;
};

}  // namespace Velk
