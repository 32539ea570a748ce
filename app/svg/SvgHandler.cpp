/*
 * Drives an XML reader token by token and builds the node tree from what it delivers. The
 * constructors set up the input and end in the read loop, so the whole parse has run by the time
 * one returns. A start tag is looked up in a table of functions, the result is attached to the
 * enclosing node, and a group of stacks records what the matching end tag must undo. Limits are
 * counted along the way; passing one raises an error on the reader, which stops the loop. Fill and
 * stroke references are resolved last, once the tree is complete or the reading has stopped.
 */
#include "app/svg/SvgHandler.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cstring>

#include "app/svg/SvgElements.h"
#include "app/svg/SvgGraphics.h"
#include "app/svg/SvgPresentationAttributes.h"
#include "app/svg/SvgResourceFiles.h"
#include "app/svg/SvgStyleSelector.h"
#include "app/svg/SvgStyles.h"
#include "app/svg/SvgText.h"
#include "app/svg/SvgTinyDocument.h"

namespace Velk {

namespace {

// What a start tag left behind, so that its end tag undoes just that. MadeNode has an entry in
// _nodes and in _openSubtreeCosts to pop; OtherKnown is a listed element without a node, such as a
// gradient or a rejected shape.
enum ElementKind { Unrecognised = 0, MadeNode = 1, OtherKnown = 2 };

// Selects the signature an entry's function is cast back to, and how its result is handled in
// _onStartElement.
enum class Table { Container, Graphics, Utility, PaintServer, PaintServerChild };

// The function has lost its type here, so it may be called only after a cast to the signature that
// belongs to its table.
struct ElementEntry {
  Table table;
  void* function;
};

// Takes a function of any signature and does not check it against the table. An entry under the
// wrong table compiles but would be called through the wrong type.
template <typename F>
ElementEntry entry(Table table, F function) {
  return {table, reinterpret_cast<void*>(function)};
}

/// The five element tables in one: a name appears in one table only.
const QHash<QString, ElementEntry>& elementTable() {
  // Built on the first call and shared by later ones. Inserting a name a second time would replace
  // the first entry without notice.
  static const QHash<QString, ElementEntry> table = [] {
    QHash<QString, ElementEntry> t;
    const auto add = [&t](const char* name, ElementEntry e) { t.insert(QLatin1String(name), e); };
    add("svg", entry(Table::Container, &createSvgNode));
    add("g", entry(Table::Container, &createGNode));
    add("defs", entry(Table::Container, &createDefsNode));
    add("switch", entry(Table::Container, &createSwitchNode));
    add("circle", entry(Table::Graphics, &createCircleNode));
    add("ellipse", entry(Table::Graphics, &createEllipseNode));
    add("image", entry(Table::Graphics, &createImageNode));
    add("line", entry(Table::Graphics, &createLineNode));
    add("path", entry(Table::Graphics, &createPathNode));
    add("polygon", entry(Table::Graphics, &createPolygonNode));
    add("polyline", entry(Table::Graphics, &createPolylineNode));
    add("rect", entry(Table::Graphics, &createRectNode));
    add("text", entry(Table::Graphics, &createTextNode));
    add("textArea", entry(Table::Graphics, &createTextAreaNode));
    add("tspan", entry(Table::Graphics, &createTspanNode));
    add("use", entry(Table::Graphics, &createUseNode));
    add("animation", entry(Table::Graphics, &createNothing));
    add("video", entry(Table::Graphics, &createNothing));
    add("animateColor", entry(Table::Utility, &parseAnimateColorElement));
    add("animateTransform", entry(Table::Utility, &parseAnimateTransformElement));
    add("style", entry(Table::Utility, &parseStyleElement));
    add("tbreak", entry(Table::Utility, &parseTbreakElement));
    // Listing these names makes them OtherKnown instead of Unrecognised, although no node comes of
    // them.
    for (const char* name : {"a", "animate", "animateMotion", "audio", "desc", "discard", "foreignObject", "handler",
                             "hkern", "metadata", "mpath", "prefetch", "script", "set", "title"})
      add(name, entry(Table::Utility, &parseSkippedElement));
    add("linearGradient", entry(Table::PaintServer, &createLinearGradientNode));
    add("radialGradient", entry(Table::PaintServer, &createRadialGradientNode));
    add("solidColor", entry(Table::PaintServer, &createSolidColorNode));
    add("font", entry(Table::PaintServer, &createFontNode));
    add("stop", entry(Table::PaintServerChild, &parseStopElement));
    add("font-face", entry(Table::PaintServerChild, &parseFontFaceElement));
    add("font-face-name", entry(Table::PaintServerChild, &parseFontFaceNameElement));
    add("glyph", entry(Table::PaintServerChild, &parseGlyphElement));
    add("missing-glyph", entry(Table::PaintServerChild, &parseGlyphElement));
    add("font-face-src", entry(Table::PaintServerChild, &parseSkippedPaintServerChild));
    add("font-face-uri", entry(Table::PaintServerChild, &parseSkippedPaintServerChild));
    return t;
  }();
  return table;
}

// Guards the casts to QSvgStructureNode, so the type values from DOC to SWITCH must stay
// contiguous and belong to structure nodes only. Null gives false.
bool isContainer(const QSvgNode* node) {
  return node && node->type() >= DOC && node->type() <= SWITCH;
}

// Rules indexed by element name or id are held apart from styleRules, so the three sizes are
// summed. A rule for "rect, circle" has two index entries and counts as two.
int rulesIn(const QCss::StyleSheet& sheet) {
  return sheet.styleRules.size() + sheet.nameIndex.size() + sheet.idIndex.size();
}

}  // namespace

QSvgHandler::QSvgHandler(QIODevice* device, const QString& resourceFolder) : _ownsReader(true) {
  // Read whole, so that entity references can be counted before the reader expands them.
  const bool tooLarge = device && !device->isSequential() && device->size() > maxInputBytes;
  // The extra byte reveals an oversized sequential device, whose total size is not known
  // beforehand: with a limit of 16777216, a result of 16777217 bytes means there was too much.
  if (device && !tooLarge)
    _input = device->read(maxInputBytes + 1);
  _xml = new QXmlStreamReader(_input);
  // Returning before _init leaves the document null, with the size error on the reader.
  if (tooLarge || _input.size() > maxInputBytes) {
    _xml->raiseError(QStringLiteral("the file is larger than %1 bytes").arg(maxInputBytes));
    return;
  }
  _init(resourceFolder);
}

// _input shares its data with the reader's copy of the bytes; it is kept for the entity count,
// which needs the raw text.
QSvgHandler::QSvgHandler(const QByteArray& contents, const QString& resourceFolder)
    : _xml(new QXmlStreamReader(contents)), _ownsReader(true), _input(contents) {
  if (contents.size() > maxInputBytes) {
    _xml->raiseError(QStringLiteral("the file is larger than %1 bytes").arg(maxInputBytes));
    return;
  }
  _init(resourceFolder);
}

// _input stays empty here, so the scan for entity references finds nothing, and the limits rest on
// the delivered characters and the reader's offset.
QSvgHandler::QSvgHandler(QXmlStreamReader* reader, const QString& resourceFolder) : _xml(reader) {
  _init(resourceFolder);
}

// The document is not deleted, as it belongs to the caller. That includes a partial one: after an
// error in mid-document, document() can be non-null while ok() is false.
QSvgHandler::~QSvgHandler() {
  if (_ownsReader)
    delete _xml;
}

// The folder and the parser must be set before reading starts, because both serve calls made
// during it.
void QSvgHandler::_init(const QString& resourceFolder) {
  _resourceFolder = resourceFolder;
  _styleAttributeParser = std::make_unique<QCss::Parser>();
  _readDocument();
}

// Both halves are needed: a root other than svg leaves no document but no reader error either,
// while a passed limit leaves an error beside a partial document.
bool QSvgHandler::ok() const {
  return _document && !_xml->hasError();
}

QString QSvgHandler::errorString() const {
  return _xml->errorString();
}

qint64 QSvgHandler::lineNumber() const {
  return _xml->lineNumber();
}

// Keeps the first reason, so a later failure in the same token cannot hide the cause.
void QSvgHandler::_fail(const QString& reason) {
  if (!_xml->hasError())
    _xml->raiseError(reason);
}

void QSvgHandler::_readDocument() {
  // With namespace processing off, a prefix that was never declared is not an error, and
  // attributes are looked up by their written name, such as xml:space.
  _xml->setNamespaceProcessing(false);
  _xml->setEntityExpansionLimit(maxEntityExpansion);
  // Must exist before the first token, since a stylesheet instruction may come ahead of the root
  // element.
  _selector = std::make_unique<QSvgStyleSelector>();
  _inStyleSheet = false;
  bool done = false;
  while (!_xml->atEnd() && !done) {
    const QXmlStreamReader::TokenType token = _xml->readNext();
    // Counted before the token is handled, so that text past the limit is dropped by the check
    // below instead of reaching the tree.
    _countDeliveredCharacters();
    if (_xml->hasError())
      break;
    switch (token) {
      case QXmlStreamReader::StartElement:
        // False comes only for a root other than svg, when no document exists yet.
        if (!_onStartElement(_xml->name().toString(), _xml->attributes())) {
          delete _document;
          _document = nullptr;
          return;
        }
        break;
      case QXmlStreamReader::EndElement:
        _onEndElement(_xml->name());
        // A caller's reader is left just after the end tag so the caller can go on from there. An
        // owned reader runs to the end, which also brings up errors after the root.
        done = !_ownsReader && _xml->name() == QLatin1String("svg");
        break;
      case QXmlStreamReader::Characters:
        _onCharacters(_xml->text());
        break;
      case QXmlStreamReader::ProcessingInstruction:
        _onProcessingInstruction(_xml->processingInstructionTarget().toString(),
                                 _xml->processingInstructionData().toString());
        break;
      case QXmlStreamReader::DTD:
        // The declarations are known once this token is delivered, and the elements that use them
        // are still to come.
        _countEntityReferences();
        break;
      default:
        break;
    }
    // This is the size limit for a caller's reader, whose input length is not known in advance.
    if (_xml->characterOffset() > maxInputBytes)
      _fail(QStringLiteral("the file is larger than %1 bytes").arg(maxInputBytes));
  }
  // Waits for the end of reading because a shape may name a gradient defined after it. With no
  // document it does nothing.
  _resolvePaintServers(_document);
}

QColor QSvgHandler::currentColor() const {
  return _colors.isEmpty() ? QColor(Qt::black) : _colors.top();
}

// _colorScopes holds, for each colour in _colors, how many open elements share it. _onStartElement
// has already counted the current element into the top scope, so it is taken out and given its
// own. In the third nested element, scopes [3] become [2, 1]; a child makes that [2, 2], and the
// two end tags bring back [2] and the old colour. A second call for the same element replaces its
// colour.
void QSvgHandler::replaceScopeColor(const QColor& color) {
  if (!_colorScopes.isEmpty() && --_colorScopes.top() == 0) {
    _colorScopes.pop();
    _colors.pop();
  }
  _colors.push(color);
  _colorScopes.push(1);
}

void QSvgHandler::addStyleSheet(const QString& css) {
  QCss::Parser parser(css);
  QCss::StyleSheet sheet;
  // Indexed by lower-case element names, which is how the selector looks them up.
  parser.parse(&sheet, Qt::CaseInsensitive);
  // The total runs over all sheets of the document. The sheet that passes the limit is not added.
  _styleRuleCount += rulesIn(sheet);
  if (_styleRuleCount > maxStyleRules) {
    _fail(QStringLiteral("more than %1 style rules").arg(maxStyleRules));
    return;
  }
  _selector->addStyleSheet(sheet);
}

// Scans the raw bytes after the declarations for "&name;" and sums the lengths of the values
// before the reader expands them. An entity of 2000 characters may be referenced 500 times, which
// adds exactly 1000000; one more reference fails the load.
void QSvgHandler::_countEntityReferences() {
  // An entity whose value holds a reference may expand as far as the reader lets one entity go.
  QHash<QByteArray, qint64> expansions;
  int longestName = 0;
  for (const QXmlStreamEntityDeclaration& entity : _xml->entityDeclarations()) {
    if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty())
      continue;  // external entities are never resolved
    const QByteArray name = entity.name().toUtf8();
    // A value without "&" counts its own length; one with it counts the full 4096.
    expansions.insert(name, entity.value().contains(QLatin1Char('&')) ? maxEntityExpansion : entity.value().size());
    longestName = qMax(longestName, name.size());
  }
  if (expansions.isEmpty())
    return;
  // The character offset is never past the byte offset of UTF-8 input, so no reference after the
  // declarations is missed. Input in another encoding is left to the count of delivered characters.
  qint64 added = 0;
  const int from = int(qMin<qint64>(_xml->characterOffset(), _input.size()));
  for (int at = _input.indexOf('&', from); at >= 0 && added <= maxEntityCharacters; at = _input.indexOf('&', at + 1)) {
    const char* name = _input.constData() + at + 1;
    // The ";" must follow within the longest declared name: if that has 3 bytes, only 4 are
    // searched. The second bound keeps the search inside the input, and an "&" as last byte
    // searches none.
    const auto* end = static_cast<const char*>(std::memchr(name, ';', qMin(longestName + 1, _input.size() - at - 1)));
    // Names that were not declared, such as amp or a numeric reference, are not in the table and
    // add 0.
    if (end)
      added += expansions.value(QByteArray::fromRawData(name, int(end - name)));
  }
  if (added > maxEntityCharacters)
    _fail(QStringLiteral("entity references add more than %1 characters").arg(maxEntityCharacters));
}

// Compares what the reader has handed over with how far it has read. At offset 3000, up to 1003000
// characters pass.
void QSvgHandler::_countDeliveredCharacters() {
  switch (_xml->tokenType()) {
    case QXmlStreamReader::Characters:
      _deliveredCharacters += _xml->text().size();
      break;
    case QXmlStreamReader::StartElement:
      for (const QXmlStreamAttribute& attribute : _xml->attributes())
        _deliveredCharacters += attribute.value().size();
      break;
    default:
      return;
  }
  // Without entities the text and attribute values delivered are never longer than the input read.
  if (_deliveredCharacters > _xml->characterOffset() + maxEntityCharacters)
    _fail(QStringLiteral("entity references add more than %1 characters").arg(maxEntityCharacters));
}

// Gives the node its own cost and, for a use, that of its target, without walking the target. If
// g1 costs 10 nodes, a use of it costs 11, and a g2 holding two such uses 1 + 11 + 11 = 23. Nested
// uses thus multiply in the count as they do in drawing.
void QSvgHandler::_countNodes(QSvgNode* node) {
  SubtreeCost cost;
  cost.nodes = 1;
  switch (node->type()) {
    case USE:
      if (const QSvgNode* link = static_cast<QSvgUse*>(node)->link()) {
        // Only closed elements have an entry. A target still open is an ancestor of the use, which
        // a use does not draw, so it counts as one node without points.
        const SubtreeCost linked = _subtreeCosts.value(link, SubtreeCost{1, 0});
        cost.nodes += linked.nodes;
        cost.points = linked.points;
      }
      break;
    case PATH:
      cost.points = static_cast<QSvgPath*>(node)->qpath()->elementCount();
      break;
    case POLYGON:
      cost.points = static_cast<QSvgPolygon*>(node)->polygon().size();
      break;
    case POLYLINE:
      cost.points = static_cast<QSvgPolyline*>(node)->polyline().size();
      break;
    default:
      break;
  }
  // Stays open while the children are read; _onEndElement adds their costs to it.
  _openSubtreeCosts.push(cost);
  _expandedNodes += cost.nodes;
  if (_expandedNodes > maxExpandedNodes)
    _fail(QStringLiteral("more than %1 nodes with use references expanded").arg(maxExpandedNodes));
  // A use passes 0 as shape points, because the limit for one shape was already applied to the
  // shapes it repeats. Its drawn points do count again: a path of 300 points with two uses adds
  // 900.
  _countPoints(QSvgStyleSelector::cssTypeName(node), node->type() == USE ? 0 : cost.points, cost.points);
}

void QSvgHandler::countGlyphPoints(int points) {
  _countPoints(QStringLiteral("glyph"), points, points);
}

void QSvgHandler::_countPoints(const QString& shape, qint64 shapePoints, qint64 drawnPoints) {
  if (shapePoints > maxShapePoints)
    _fail(QStringLiteral("a %1 of more than %2 points").arg(shape).arg(maxShapePoints));
  _expandedPoints += drawnPoints;
  if (_expandedPoints > maxDocumentPoints)
    _fail(QStringLiteral("more than %1 points in all shapes with use references expanded").arg(maxDocumentPoints));
}

// An element that does not end the reading pushes one entry to _elementKinds and one to
// _whitespaceModes, on every path, since _onEndElement pops both without looking further. It also
// counts into a colour scope.
bool QSvgHandler::_onStartElement(const QString& name, const QXmlStreamAttributes& attributes) {
  if (!_colorScopes.isEmpty()) {
    ++_colorScopes.top();
  } else {
    _colors.push(QColor(Qt::black));
    _colorScopes.push(1);
  }

  const QStringRef space = attributes.value(QLatin1String("xml:space"));
  if (space.isNull()) {
    // Without the attribute the parent's mode carries on; an invalid value means Default, not the
    // parent's mode.
    _whitespaceModes.push(_whitespaceModes.isEmpty() ? QSvgText::Default : _whitespaceModes.top());
  } else if (space == QLatin1String("preserve")) {
    _whitespaceModes.push(QSvgText::Preserve);
  } else {
    if (space != QLatin1String("default"))
      qWarning() << QStringLiteral(
                        "\"%1\" is an invalid value for attribute xml:space. Valid values are \"preserve\" and "
                        "\"default\".")
                        .arg(space.toString());
    _whitespaceModes.push(QSvgText::Default);
  }

  if (!_document && name != QLatin1String("svg"))
    return false;

  // The size is taken before this element is pushed, so 256 levels pass and the 257th fails. The
  // depth limit also bounds the recursion in _resolvePaintServers.
  if (++_elementCount > maxElements)
    _fail(QStringLiteral("more than %1 elements").arg(maxElements));
  else if (_elementKinds.size() >= maxDepth)
    _fail(QStringLiteral("elements nested deeper than %1 levels").arg(maxDepth));
  if (_xml->hasError()) {
    _elementKinds.push(Unrecognised);
    return true;
  }

  const auto found = elementTable().constFind(name);
  // Only the element itself is passed over. Its children are still read and attach to the nearest
  // enclosing node, so a rect in an unknown element within a g becomes a child of that g.
  if (found == elementTable().constEnd()) {
    _elementKinds.push(Unrecognised);
    return true;
  }
  // The nearest open element that made a node, which need not be the direct parent: for a stop it
  // is the node around the gradient.
  QSvgNode* top = _nodes.isEmpty() ? nullptr : _nodes.top();
  const QString id = svgElementId(attributes);
  QSvgNode* node = nullptr;

  switch (found->table) {
    case Table::Container: {
      node = reinterpret_cast<SvgNodeFactory>(found->function)(_document ? top : nullptr, attributes, this);
      // The first element is known to be svg here, and the cast relies on createSvgNode returning
      // a QSvgTinyDocument for it.
      if (!_document) {
        _document = static_cast<QSvgTinyDocument*>(node);
      } else if (isContainer(top)) {
        static_cast<QSvgStructureNode*>(top)->addChild(node, id);
      } else {
        // Attached nowhere: the document keeps it so that ids registered under it stay valid.
        _document->keepDetachedNode(node);
      }
      break;
    }
    case Table::Graphics: {
      node = reinterpret_cast<SvgNodeFactory>(found->function)(top, attributes, this);
      if (!node)
        break;
      if (isContainer(top)) {
        static_cast<QSvgStructureNode*>(top)->addChild(node, id);
      } else if (top && (top->type() == TEXT || top->type() == TEXTAREA)) {
        // Text takes only tspan children. A rejected node is deleted, as nothing else holds it,
        // and set to null so that it ends up as OtherKnown below.
        if (node->type() == TSPAN) {
          static_cast<QSvgText*>(top)->addTspan(static_cast<QSvgTspan*>(node));
        } else {
          qWarning("'text' or 'textArea' element contains invalid element type.");
          delete node;
          node = nullptr;
        }
      } else {
        qWarning("Could not add child element to parent element because the types are incorrect.");
        delete node;
        node = nullptr;
      }
      break;
    }
    case Table::Utility:
      if (!reinterpret_cast<SvgUtilityReader>(found->function)(top, attributes, this))
        qWarning("Problem parsing %s", qPrintable(name));
      break;
    case Table::PaintServer: {
      QSvgStyleProperty* server = reinterpret_cast<SvgPaintServerFactory>(found->function)(top, attributes, this);
      if (server) {
        // Remembered so that the child elements that follow, such as stop or glyph, know which
        // server they fill in.
        _paintServer = server;
        if (top)
          top->appendStyleProperty(server, id);
      } else {
        qWarning("Could not parse node: %s", qPrintable(name));
      }
      break;
    }
    case Table::PaintServerChild:
      if (_paintServer &&
          !reinterpret_cast<SvgPaintServerChildReader>(found->function)(_paintServer.get(), attributes, this))
        qWarning("Problem parsing %s", qPrintable(name));
      break;
  }

  if (!node) {
    _elementKinds.push(OtherKnown);
    return true;
  }
  applySvgCoreAttributes(node, attributes);
  applySvgStyleRules(node, this, _selector.get());
  applySvgPresentationAttributes(node, attributes, this);
  // Set before any characters arrive, as those come with later tokens.
  if (node->type() == TEXT || node->type() == TEXTAREA)
    static_cast<QSvgText*>(node)->setWhitespaceMode(_whitespaceModes.top());
  else if (node->type() == TSPAN)
    static_cast<QSvgTspan*>(node)->setWhitespaceMode(_whitespaceModes.top());
  // _nodes, _elementKinds and _openSubtreeCosts (in _countNodes) grow together here and shrink
  // together in _onEndElement.
  _nodes.push(node);
  _elementKinds.push(MadeNode);
  _countNodes(node);
  return true;
}

void QSvgHandler::_onEndElement(const QStringRef& name) {
  if (_elementKinds.isEmpty())
    return;
  const int kind = _elementKinds.pop();
  _whitespaceModes.pop();
  if (!_colorScopes.isEmpty() && --_colorScopes.top() == 0) {
    _colorScopes.pop();
    _colors.pop();
  }
  // Leaves only after the stacks that unrecognised elements share have been popped.
  if (kind == Unrecognised)
    return;
  if (_inStyleSheet && name == QLatin1String("style"))
    _inStyleSheet = false;
  if (kind == MadeNode) {
    const QSvgNode* node = _nodes.pop();
    const SubtreeCost cost = _openSubtreeCosts.pop();
    // The subtree is complete now, so a later use can look up its cost. The parent's open cost
    // takes it in as well, which carries totals up to the root.
    _subtreeCosts.insert(node, cost);
    if (!_openSubtreeCosts.isEmpty()) {
      _openSubtreeCosts.top().nodes += cost.nodes;
      _openSubtreeCosts.top().points += cost.points;
    }
  } else if (_paintServer && !_elementKinds.isEmpty() && _elementKinds.top() != OtherKnown) {
    // The server is let go when its own element closes, not when a child does. At the end of a
    // stop the parent is the gradient, which is OtherKnown, so the next stop still finds it; at
    // the end of the gradient the parent is, say, a defs.
    _paintServer = nullptr;
  }
}

// While a style element is open its text is CSS, whichever node is on top. Otherwise only text,
// textArea and tspan nodes take characters.
void QSvgHandler::_onCharacters(const QStringRef& text) {
  if (_inStyleSheet) {
    addStyleSheet(text.toString());
    return;
  }
  if (_elementKinds.isEmpty() || _elementKinds.top() == Unrecognised || _nodes.isEmpty())
    return;
  QSvgNode* top = _nodes.top();
  if (top->type() == TEXT || top->type() == TEXTAREA)
    static_cast<QSvgText*>(top)->addText(text.toString());
  else if (top->type() == TSPAN)
    static_cast<QSvgTspan*>(top)->addText(text.toString());
}

void QSvgHandler::_onProcessingInstruction(const QString& target, const QString& data) {
  if (target != QLatin1String("xml-stylesheet"))
    return;
  static const QRegularExpression typePattern(QStringLiteral("type=\"(.*?)\""));
  bool isCss = false;
  // Accepts the instruction if any type value in double quotes is text/css, in upper or lower
  // case.
  for (auto it = typePattern.globalMatch(data); it.hasNext() && !isCss;)
    isCss = it.next().captured(1).toLower() == QLatin1String("text/css");
  if (!isCss)
    return;
  static const QRegularExpression hrefPattern(QStringLiteral("href=\"(.*?)\""));
  const QRegularExpressionMatch href = hrefPattern.match(data);
  if (!href.hasMatch())
    return;
  const QString path = svgConfinedFilePath(href.captured(1), _resourceFolder);
  if (path.isEmpty())
    return;
  QFile file(path);
  // A sheet that cannot be opened or is too large is passed over without failing the load.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > maxInputBytes)
    return;
  addStyleSheet(QString::fromUtf8(file.readAll()));
}

// Works down the tree through the children of containers; other nodes end the recursion.
void QSvgHandler::_resolvePaintServers(QSvgNode* node) {
  if (!isContainer(node))
    return;
  // Shared by fill and stroke, whose setters have different names and so come in as arguments. A
  // child without the style, or with one already resolved, is left alone. "#grad" is looked up as
  // "grad".
  const auto resolve = [this](auto* style, auto setServer, auto setNoBrush) {
    if (!style || style->isPaintServerResolved())
      return;
    QString id = style->paintServerId();
    if (id.startsWith(QLatin1Char('#')))
      id.remove(0, 1);
    if (QSvgFillStyleProperty* server = _document->namedStyle(id)) {
      setServer(style, server);
    } else {
      qWarning("Could not resolve property : %s", qPrintable(id));
      // An unknown id paints nothing instead of falling back to a colour.
      setNoBrush(style);
    }
  };
  for (QSvgNode* child : static_cast<QSvgStructureNode*>(node)->renderers()) {
    resolve(
        static_cast<QSvgFillStyle*>(child->styleProperty(FILL)),
        [](QSvgFillStyle* fill, QSvgFillStyleProperty* server) { fill->setFillStyle(server); },
        [](QSvgFillStyle* fill) { fill->setBrush(Qt::NoBrush); });
    resolve(
        static_cast<QSvgStrokeStyle*>(child->styleProperty(STROKE)),
        [](QSvgStrokeStyle* stroke, QSvgFillStyleProperty* server) { stroke->setStyle(server); },
        [](QSvgStrokeStyle* stroke) { stroke->setStroke(Qt::NoBrush); });
    _resolvePaintServers(child);
  }
}

}  // namespace Velk
