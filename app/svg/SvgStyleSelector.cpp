/*
 * Lets Qt's CSS matcher walk the SVG tree and turns what it matches into presentation attributes.
 * Sheets enter through addStyleSheet, which also tallies their selectors. For a node,
 * applySvgStyleRules asks the handler for declarations, which charges the tally against a limit
 * before matching, then writes them as attributes and applies those. Inline style text takes a
 * separate route through splitStyleAttribute, which cuts it into name and value pairs.
 */
#include "app/svg/SvgStyleSelector.h"

#include "app/svg/SvgHandler.h"
#include "app/svg/SvgNode.h"
#include "app/svg/SvgPresentationAttributes.h"
#include "app/svg/SvgStructureNodes.h"

namespace Velk {

namespace {

QSvgNode* nodeOf(QCss::StyleSelector::NodePtr node) {
  return static_cast<QSvgNode*>(node.ptr);
}

QCss::StyleSelector::NodePtr handleOf(QSvgNode* node) {
  QCss::StyleSelector::NodePtr handle;
  handle.ptr = node;
  return handle;
}

}  // namespace

QSvgStyleSelector::QSvgStyleSelector() {
  nameCaseSensitivity = Qt::CaseInsensitive;
}

QSvgStyleSelector::~QSvgStyleSelector() = default;

QString QSvgStyleSelector::cssTypeName(const QSvgNode* node) {
  // Indexed by the node's type() number, so the order must follow the numbering of the node types;
  // a number outside the table gives an empty name.
  static const char* const names[] = {"svg",      "g",       "defs",  "switch",   "animation", "arc",
                                      "circle",   "ellipse", "image", "line",     "path",      "polygon",
                                      "polyline", "rect",    "text",  "textarea", "tspan",     "use"};
  const int type = node->type();
  return type >= 0 && type < int(sizeof(names) / sizeof(names[0])) ? QLatin1String(names[type]) : QString();
}

bool QSvgStyleSelector::nodeNameEquals(NodePtr node, const QString& name) const {
  const QSvgNode* svgNode = nodeOf(node);
  return svgNode && cssTypeName(svgNode).compare(name, Qt::CaseInsensitive) == 0;
}

QString QSvgStyleSelector::attribute(NodePtr node, const QString& name) const {
  const QSvgNode* svgNode = nodeOf(node);
  if (!svgNode)
    return QString();
  if (!svgNode->nodeId().isEmpty() && (name == QLatin1String("id") || name == QLatin1String("xml:id")))
    return svgNode->nodeId();
  if (!svgNode->xmlClass().isEmpty() && name == QLatin1String("class"))
    return svgNode->xmlClass();
  return QString();
}

bool QSvgStyleSelector::hasAttributes(NodePtr node) const {
  const QSvgNode* svgNode = nodeOf(node);
  return svgNode && (!svgNode->nodeId().isEmpty() || !svgNode->xmlClass().isEmpty());
}

QStringList QSvgStyleSelector::nodeIds(NodePtr node) const {
  const QSvgNode* svgNode = nodeOf(node);
  return QStringList(svgNode ? svgNode->nodeId() : QString());
}

QStringList QSvgStyleSelector::nodeNames(NodePtr node) const {
  const QSvgNode* svgNode = nodeOf(node);
  return svgNode ? QStringList(cssTypeName(svgNode)) : QStringList();
}

bool QSvgStyleSelector::isNullNode(NodePtr node) const {
  return !nodeOf(node);
}

QCss::StyleSelector::NodePtr QSvgStyleSelector::parentNode(NodePtr node) const {
  const QSvgNode* svgNode = nodeOf(node);
  return handleOf(svgNode ? svgNode->parent() : nullptr);
}

QCss::StyleSelector::NodePtr QSvgStyleSelector::previousSiblingNode(NodePtr node) const {
  QSvgNode* svgNode = nodeOf(node);
  QSvgNode* parent = svgNode ? svgNode->parent() : nullptr;
  // The cast below holds only for container nodes, so their type numbers must stay at or below
  // SWITCH and those of other nodes above it.
  if (!parent || parent->type() > SWITCH)
    return handleOf(nullptr);
  return handleOf(static_cast<QSvgStructureNode*>(parent)->previousSiblingNode(svgNode));
}

QCss::StyleSelector::NodePtr QSvgStyleSelector::duplicateNode(NodePtr node) const {
  // A handle is just the node pointer with no allocation of its own, so the same one will do and
  // freeNode has nothing to release.
  return node;
}

void QSvgStyleSelector::freeNode(NodePtr) const {}

namespace {

// Sums the parts between combinators: the rule "g rect, circle" has one selector of two parts and
// one of a single part, so it counts 3.
qint64 compoundSelectors(const QCss::StyleRule& rule) {
  qint64 count = 0;
  for (const QCss::Selector& selector : rule.selectors)
    count += selector.basicSelectors.size();
  return count;
}

}  // namespace

// Sheets must enter here; one appended straight to styleSheets would be matched but not counted.
// The tally reads the sheet's indexes as they stand, so they are to be built before this call.
void QSvgStyleSelector::addStyleSheet(const QCss::StyleSheet& sheet) {
  styleSheets.append(sheet);
  for (const QCss::StyleRule& rule : sheet.styleRules)
    _universalSelectors += compoundSelectors(rule);
  // Several rules may share a key, so the counts add up: two one-part rules for rect leave 2 under
  // rect.
  for (auto rule = sheet.nameIndex.cbegin(); rule != sheet.nameIndex.cend(); ++rule)
    _selectorsByName[rule.key()] += compoundSelectors(rule.value());
  for (auto rule = sheet.idIndex.cbegin(); rule != sheet.idIndex.cend(); ++rule)
    _selectorsById[rule.key()] += compoundSelectors(rule.value());
}

// With 5 in the universal count, 2 under rect and 1 under the node's id, a rect costs 8; a missing
// key adds 0.
qint64 QSvgStyleSelector::selectorTests(const QSvgNode* node) const {
  // Type names are lower case, as the name index of a case-insensitive sheet is.
  return _universalSelectors + _selectorsByName.value(cssTypeName(node)) + _selectorsById.value(node->nodeId());
}

void svgDeclarationsToAttributes(const QVector<QCss::Declaration>& declarations, QXmlStreamAttributes& attributes) {
  for (const QCss::Declaration& declaration : declarations) {
    if (declaration.d->property.isEmpty())
      continue;
    const QVector<QCss::Value>& values = declaration.d->values;
    QString text;
    if (values.size() == 1) {
      text = values.first().toString();
    } else {
      for (const QCss::Value& value : values) {
        const QString part = value.toString();
        // A value without text is written as a comma: the values 5, empty and 3 give 5,3.
        text += part.isEmpty() ? QStringLiteral(",") : part;
      }
    }
    if (!values.isEmpty()) {
      const QCss::Value& first = values.first();
      if (first.type == QCss::Value::Uri) {
        text = QStringLiteral("url(") + text + QLatin1Char(')');
      } else if (first.type == QCss::Value::Function) {
        // The list holds the name first and the arguments after it: rgb and 1,2,3 become
        // rgb(1,2,3). A list of fewer than two entries adds nothing.
        const QStringList function = first.variant.toStringList();
        if (function.size() >= 2)
          text += function.at(0) + QLatin1Char('(') + function.mid(1).join(QLatin1Char(',')) + QLatin1Char(')');
      } else if (first.type == QCss::Value::KnownIdentifier && first.variant.toInt() == QCss::Value_None) {
        text = QStringLiteral("none");
      }
    }
    attributes.append(QString(), declaration.d->property, text);
  }
}

// Neither total is reset here, so many nodes with small costs can reach a limit as well as one
// large match. Past either limit the result is empty, and applySvgStyleRules then leaves the node
// as it is.
QVector<QCss::Declaration> QSvgHandler::styleDeclarationsFor(QSvgNode* node) {
  if (_selector->styleSheets.isEmpty())
    return {};
  // Charged before matching, so that a file whose rules would take minutes fails at once.
  _styleSelectorTests += _selector->selectorTests(node);
  if (_styleSelectorTests > maxStyleSelectorTests) {
    _fail(QStringLiteral("style rules take more than %1 selector tests").arg(maxStyleSelectorTests));
    return {};
  }
  QCss::StyleSelector::NodePtr handle;
  handle.ptr = node;
  QVector<QCss::Declaration> declarations = _selector->declarationsForNode(handle);
  _styleDeclarations += declarations.size();
  if (_styleDeclarations > maxStyleDeclarations) {
    _fail(QStringLiteral("style rules apply more than %1 declarations").arg(maxStyleDeclarations));
    return {};
  }
  return declarations;
}

void applySvgStyleRules(QSvgNode* node, QSvgHandler* handler, QSvgStyleSelector* selector) {
  if (!selector || selector->styleSheets.isEmpty())
    return;
  const QVector<QCss::Declaration> declarations = handler->styleDeclarationsFor(node);
  if (declarations.isEmpty())
    return;
  QXmlStreamAttributes attributes;
  svgDeclarationsToAttributes(declarations, attributes);
  applySvgPresentationAttributes(node, attributes, handler);
}

// Scans token by token and appends one pair per declaration. A name without a colon, or a colon
// with nothing after it, ends the scan; pairs already appended stay.
void QSvgHandler::splitStyleAttribute(const QString& text, QVector<SvgStyleDeclaration>* declarations) {
  QCss::Parser& parser = *_styleAttributeParser;
  parser.init(text);
  declarations->reserve(10);
  while (parser.hasNext()) {
    parser.skipSpace();
    if (!parser.hasNext())
      break;
    parser.next();
    const QCss::Symbol& nameSymbol = parser.symbol();
    const QString name =
        parser.hasEscapeSequences ? parser.lexem() : nameSymbol.text.mid(nameSymbol.start, nameSymbol.len);
    parser.skipSpace();
    if (!parser.test(QCss::COLON))
      break;
    parser.skipSpace();
    if (!parser.hasNext())
      break;
    int firstStart = -1;
    int lastEnd = -1;
    bool contiguous = true;
    QString lexemes;
    QString source;
    while (parser.hasNext()) {
      if (parser.next() == QCss::SEMICOLON)
        break;
      const QCss::Symbol& symbol = parser.symbol();
      if (firstStart < 0)
        firstStart = symbol.start;
      else if (symbol.start != lastEnd)
        contiguous = false;
      lastEnd = symbol.start + symbol.len;
      source = symbol.text;
      lexemes += symbol.lexem();
    }
    // For "fill:red" the value token starts at 5 and ends at 8, so three characters are cut from
    // the source. A gap between tokens or an escape sequence calls for the joined lexemes instead,
    // since the raw slice would hold the skipped text or the backslash. "fill:;" gives an empty
    // value.
    QString value = !parser.hasEscapeSequences && contiguous && firstStart >= 0
                        ? source.mid(firstStart, lastEnd - firstStart)
                        : lexemes;
    declarations->append({QXmlStreamStringRef(name), QXmlStreamStringRef(value)});
    parser.skipSpace();
  }
}

bool parseStyleElement(QSvgNode*, const QXmlStreamAttributes& attributes, QSvgHandler* handler) {
  // Compared in lower case; a missing or different type leaves the flag as it is, and the result
  // is true either way.
  if (attributes.value(QLatin1String("type")).toString().toLower() == QLatin1String("text/css"))
    handler->setInStyleSheet(true);
  return true;
}

}  // namespace Velk
