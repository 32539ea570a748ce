#pragma once
// CSS for SVG nodes: presents the nodes to Qt's CSS rule matcher (element name, id, class,
// parent, previous sibling) and turns matched declarations back into attributes. Include only in
// the parser's sources: it pulls in QtGui's private CSS header.

#include <private/qcssparser_p.h>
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
};

/// Applies the rules that match the node as its presentation attributes.
void applySvgStyleRules(QSvgNode* node, QSvgHandler* handler, QSvgStyleSelector* selector);
/// One attribute per declaration, the value written back as text.
void svgDeclarationsToAttributes(const QVector<QCss::Declaration>& declarations, QXmlStreamAttributes& attributes);

}  // namespace Velk
