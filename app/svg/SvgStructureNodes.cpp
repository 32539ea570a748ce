/*
 * Owns the child nodes of SVG containers and draws them. Children enter through addChild, which
 * also registers them in the document, and the destructor deletes them. A group's draw applies its
 * style, draws the children in order and then reverts, so the style is in force while they draw.
 * The switch filters its children by the conditions they carry and draws one at most.
 */
#include "app/svg/SvgStructureNodes.h"

#include <QLocale>
#include <QSet>

#include "app/svg/SvgTinyDocument.h"

namespace Velk {

QSvgStructureNode::QSvgStructureNode(QSvgNode* parent) : QSvgNode(parent) {}

QSvgStructureNode::~QSvgStructureNode() {
  qDeleteAll(_renderers);
}

void QSvgStructureNode::addChild(QSvgNode* child, const QString& id) {
  // Appended before the document is looked up, so the child is owned and deleted here even when
  // there is no document to register it in.
  _renderers.append(child);
  QSvgTinyDocument* doc = document();
  if (!doc)
    return;
  if (id.isEmpty())
    doc->addUnnamedNode(child);
  else
    doc->addNamedNode(id, child);
}

QRectF QSvgStructureNode::bounds(QPainter* painter, QSvgPaintState& state) const {
  QRectF result;
  for (const QSvgNode* child : _renderers)
    result |= child->transformedBounds(painter, state);
  return result;
}

QSvgNode* QSvgStructureNode::previousSiblingNode(QSvgNode* node) const {
  // From the back: while a file is read, style rules ask about the child just added.
  const int at = _renderers.lastIndexOf(node);
  if (at > 0)
    return _renderers.at(at - 1);
  // Index 0 has nothing before it. Index -1 means the node is not in the list; appending would put
  // it after the last entry, so that one counts as its predecessor.
  return at == 0 || _renderers.isEmpty() ? nullptr : _renderers.last();
}

void QSvgStructureNode::drawChildren(QPainter* painter, QSvgPaintState& state) {
  for (QSvgNode* child : qAsConst(_renderers))
    if (child->shouldDraw())
      child->draw(painter, state);
}

void QSvgG::draw(QPainter* painter, QSvgPaintState& state) {
  applyStyle(painter, state);
  drawChildren(painter, state);
  revertStyle(painter, state);
}

QSvgSwitch::QSvgSwitch(QSvgNode* parent) : QSvgStructureNode(parent) {
  _systemLanguage = QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-'));
  // For en_US the name becomes en-US and the prefix en; a name without a dash, such as C, is its
  // own prefix.
  const int dash = _systemLanguage.indexOf(QLatin1Char('-'));
  _systemLanguagePrefix = dash < 0 ? _systemLanguage : _systemLanguage.left(dash);
}

bool QSvgSwitch::_passes(const QSvgNode* child) const {
  for (const QString& feature : child->requiredFeatures())
    if (!svgFeatureSupported(feature))
      return false;
  // None of these three conditions can be met here, so a child that names even one is passed over.
  if (!child->requiredExtensions().isEmpty() || !child->requiredFormats().isEmpty() ||
      !child->requiredFonts().isEmpty())
    return false;
  const QStringList languages = child->requiredLanguages();
  if (languages.isEmpty())
    return true;
  // One match is enough: with the prefix en, both en and en-GB pass. The comparison is
  // case-sensitive.
  for (const QString& language : languages)
    if (language.startsWith(_systemLanguagePrefix))
      return true;
  return false;
}

void QSvgSwitch::draw(QPainter* painter, QSvgPaintState& state) {
  applyStyle(painter, state);
  for (QSvgNode* child : renderers()) {
    if (child->shouldDraw() && _passes(child)) {
      child->draw(painter, state);
      // Ends the choice even if the chosen child paints nothing; hidden children were skipped
      // before and do not use it up.
      break;
    }
  }
  revertStyle(painter, state);
}

bool svgFeatureSupported(const QString& feature) {
  static const QSet<QString> supported = [] {
    QSet<QString> features;
    for (const char* name : {"Text",
                             "Shape",
                             "SVG",
                             "Structure",
                             "SolidColor",
                             "Hyperlinking",
                             "CoreAttribute",
                             "XlinkAttribute",
                             "SVG-static",
                             "OpacityAttribute",
                             "Gradient",
                             "Font",
                             "Image",
                             "ConditionalProcessing",
                             "Extensibility",
                             "GraphicsAttribute",
                             "Prefetch",
                             "PaintAttribute",
                             "ConditionalProcessingAttribute",
                             "ExternalResourcesRequiredAttribute"})
      features.insert(QStringLiteral("http://www.w3.org/Graphics/SVG/feature/1.2/#") + QLatin1String(name));
    return features;
  }();
  return supported.contains(feature);
}

}  // namespace Velk
