#pragma once
// CSS for SVG nodes: presents the nodes to Qt's CSS rule matcher (element name, id, class,
// parent, previous sibling) and turns matched declarations back into attributes. Include only in
// the parser's sources: it pulls in QtGui's private CSS header.

#include <private/qcssparser_p.h>
#include <QHash>
#include <QXmlStreamAttributes>

namespace Velk {

class QSvgNode;
class QSvgHandler;

class QSvgStyleSelector : public QCss::StyleSelector {
public:
  QSvgStyleSelector();
  ~QSvgStyleSelector() override;

  /// The element name rules match a node by.
  static QString cssTypeName(const QSvgNode* node);

  bool nodeNameEquals(NodePtr node, const QString& name) const override;
  QString attribute(NodePtr node, const QString& name) const override;
  bool hasAttributes(NodePtr node) const override;
  QStringList nodeIds(NodePtr node) const override;
  QStringList nodeNames(NodePtr node) const override;
  bool isNullNode(NodePtr node) const override;
  NodePtr parentNode(NodePtr node) const override;
  NodePtr previousSiblingNode(NodePtr node) const override;
  NodePtr duplicateNode(NodePtr node) const override;
  void freeNode(NodePtr node) const override;

  /// Appends a sheet to the style sheets and notes the selectors that each node will be tested with.
  void addStyleSheet(const QCss::StyleSheet& sheet);
  /// The compound selectors that matching rules to the node tests: those of the rules every node
  /// meets and those indexed under its element name and its id.
  qint64 selectorTests(const QSvgNode* node) const;

private:
  qint64 _universalSelectors = 0;
  QHash<QString, qint64> _selectorsByName;
  QHash<QString, qint64> _selectorsById;
};

/// Applies the rules that match the node as its presentation attributes.
void applySvgStyleRules(QSvgNode* node, QSvgHandler* handler, QSvgStyleSelector* selector);
/// One attribute per declaration, the value written back as text.
void svgDeclarationsToAttributes(const QVector<QCss::Declaration>& declarations, QXmlStreamAttributes& attributes);

}  // namespace Velk
