// Seeded mutations of small valid SVG files, each parsed and drawn: no crash, no sanitizer report,
// no case past its time limit. The mutations work on elements, attributes and the tokens of
// attribute values and write well-formed XML, so that nearly every case reaches the renderer; a
// few are cut short to reach the reader's error paths. A failing or hanging case is named by its
// seed and file.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "SvgTestSupport.h"
#include "fakes/WarningCapture.h"

using namespace Velk;
using namespace SvgTest;

namespace {

// Turns each seed file into a tree of Nodes, changes the tree at random, writes it back as XML and
// gives the bytes to the SVG loader and, if that returns a document, to a painter. Replacement
// names, attributes and tokens come from a pool that is built once from the same seed files. The
// case number picks the file and seeds the generator, and nothing else is random, so one case can
// be repeated by its number alone.
struct SeedFile {
  const char* name;
  const char* contents;
};

const SeedFile seedFiles[] = {
    {"shapes.svg",
     "<svg width='64' height='64' viewBox='0 0 64 64'><rect x='2' y='2' width='20' height='10' rx='3' fill='red'/>"
     "<circle cx='40' cy='20' r='10' stroke='blue' stroke-width='2' stroke-dasharray='3 1'/>"
     "<ellipse cx='20' cy='40' rx='8' ry='4'/><line x1='0' y1='0' x2='64' y2='64' stroke='black'/>"
     "<polygon points='0,0 10,0 10,10'/><polyline points='5 5 20 20 30 5' fill='none' stroke='green'/></svg>"},
    {"paths.svg",
     "<svg width='64' height='64'><path d='M10 10 L20 20 H30 V40 C40 40 50 50 60 60 S 10 10 5 5 Q 1 2 3 4 T 9 9 "
     "A 10 5 30 1 0 50 50 a 0 0 0 0 1 5 5 z m 3 3 l 1 1 z' fill-rule='evenodd' transform='rotate(30 32 32) "
     "scale(0.9) skewX(10) matrix(1 0 0 1 2 2)'/></svg>"},
    {"paint.svg",
     "<svg width='64' height='64' xmlns:xlink='http://www.w3.org/1999/xlink'><defs><linearGradient id='a' x1='0' "
     "x2='100%' spreadMethod='reflect'><stop offset='0' stop-color='red'/><stop offset='50%' stop-color='#00f' "
     "stop-opacity='0.5'/></linearGradient><radialGradient id='b' xlink:href='#a' r='0.4' "
     "gradientTransform='translate(1)'/><solidColor id='c' solid-color='green' solid-opacity='0.3'/></defs>"
     "<g opacity='0.7' comp-op='multiply'><rect width='64' height='30' fill='url(#a)'/>"
     "<rect y='30' width='64' height='34' fill='url(#b)' stroke='url(#c)'/></g></svg>"},
    {"text.svg",
     "<svg width='64' height='64'><style type='text/css'>text { fill: red } .b { font-weight: bold }</style>"
     "<text x='2' y='20' font-size='12' text-anchor='middle'>Hi <tspan class='b'>there</tspan> you</text>"
     "<textArea x='0' y='30' width='60' height='30' xml:space='preserve'>one two<tbreak/>three</textArea>"
     "<font id='f' horiz-adv-x='500'><font-face font-family='F' units-per-em='1000'/>"
     "<glyph unicode='A' d='M0 0 L500 0 L250 700 z'/></font><text y='60' font-family='F' font-size='10'>AAA</text>"
     "</svg>"},
    {"structure.svg",
     "<svg width='64' height='64' xmlns:xlink='http://www.w3.org/1999/xlink'><g id='g1' transform='translate(4,4)'>"
     "<rect id='r' width='10' height='10' fill='blue'><animateColor attributeName='fill' values='red;blue' "
     "dur='1s' repeatCount='indefinite'/></rect></g><use xlink:href='#g1' x='20'/><use xlink:href='#r' y='30'/>"
     "<switch><rect systemLanguage='en' width='5' height='5'/><g requiredFeatures='x'/></switch>"
     "<svg x='1' width='10' height='10' viewBox='0 0 5 5'><circle r='2'/></svg>"
     "<g><animateTransform attributeName='transform' type='scale' from='1' to='2' dur='2s' fill='freeze'/>"
     "<rect width='3' height='3'/></g></svg>"},
    {"minified.svg",
     "<svg width='64' height='64' viewBox='0 0 64 64'><style type='text/css'>#p + path, g > .c { stroke: red } "
     "g path:first-child { fill: blue }</style><g><path id='p' d='M8 24a24 24 0 0148 0z'/>"
     "<path class='c' d='M8 40a12 8 30 1024 0zm4 4a.5.5 0 11 12 0'/></g><polyline points='1,2,3,4,5,6'/></svg>"},
};

/// An element, or character data when the name is empty.
struct Node {
  QString name;
  QString text;
  // Names keep their prefix, such as xlink:href, and namespace declarations are ordinary entries
  // here, because the reader works without namespace processing.
  QVector<QXmlStreamAttribute> attributes;
  // Held by value, so copying a Node copies its whole subtree.
  std::vector<Node> children;
};

// Needs text with at least one element, as it returns the first child of a made-up root. Comments,
// declarations and blank text are left out of the tree.
Node parseTree(const QByteArray& text) {
  QXmlStreamReader reader(text);
  // With processing on, xmlns declarations would not be among the attributes and would be lost
  // when the tree is written again.
  reader.setNamespaceProcessing(false);
  Node root;
  // The path from the root to the element being read. The pointers stay valid although children
  // are held in vectors: a vector grows only while its owner is on top, when no pointer to one of
  // its elements is on the path any more.
  std::vector<Node*> open{&root};
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        Node element;
        element.name = reader.name().toString();
        element.attributes = reader.attributes();
        open.back()->children.push_back(element);
        // Points at the copy inside the parent, not at the local element, so that children land in
        // the tree.
        open.push_back(&open.back()->children.back());
        break;
      }
      case QXmlStreamReader::EndElement:
        open.pop_back();
        break;
      case QXmlStreamReader::Characters:
        if (!reader.isWhitespace())
          open.back()->children.push_back(Node{QString(), reader.text().toString(), {}, {}});
        break;
      default:
        break;
    }
  }
  return root.children.front();
}

void writeTree(QXmlStreamWriter& writer, const Node& node) {
  if (node.name.isEmpty()) {
    writer.writeCharacters(node.text);
    return;
  }
  writer.writeStartElement(node.name);
  // The writer escapes markup characters in values and text, so a mutation cannot break the XML
  // itself, only what the SVG reader makes of it.
  for (const QXmlStreamAttribute& attribute : node.attributes)
    writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
  for (const Node& child : node.children)
    writeTree(writer, child);
  writer.writeEndElement();
}

QByteArray writeTree(const Node& root) {
  QByteArray text;
  QXmlStreamWriter writer(&text);
  writeTree(writer, root);
  return text;
}

/// Every node under the root, the root first.
void collect(Node& node, std::vector<Node*>& nodes) {
  // The pointers lead into the children vectors and hold only until one of those is changed.
  nodes.push_back(&node);
  for (Node& child : node.children)
    collect(child, nodes);
}

/// What the seed files hold, for mutations to move between elements.
struct Pool {
  // Repeats are kept, so a name or token that is common in the seeds is picked more often.
  QStringList elementNames;
  QVector<QXmlStreamAttribute> attributes;
  QStringList tokens;
};

const QRegularExpression& tokenPattern() {
  // The order of the alternatives matters: a number with its sign is tried first, then words, then
  // blanks, then any single character. "M10 -5%" splits into M, 10, a blank, -5 and %. Since
  // nothing is skipped, joining the tokens gives the value back.
  static const QRegularExpression pattern(QStringLiteral("-?[0-9]*\\.?[0-9]+(e-?[0-9]+)?|[A-Za-z#-]+|\\s+|."));
  return pattern;
}

QStringList tokensOf(const QString& value) {
  QStringList tokens;
  for (auto it = tokenPattern().globalMatch(value); it.hasNext();)
    tokens.append(it.next().captured());
  return tokens;
}

const Pool& pool() {
  // Built on the first call and never changed after it; its order follows the seed files, which
  // keeps a seed's picks the same from run to run.
  static const Pool pool = [] {
    Pool p;
    for (const SeedFile& file : seedFiles) {
      Node root = parseTree(file.contents);
      std::vector<Node*> nodes;
      collect(root, nodes);
      for (const Node* node : nodes) {
        if (node->name.isEmpty()) {
          p.tokens += tokensOf(node->text);
          continue;
        }
        p.elementNames.append(node->name);
        for (const QXmlStreamAttribute& attribute : node->attributes) {
          p.attributes.append(attribute);
          p.tokens += tokensOf(attribute.value().toString());
        }
      }
    }
    // Values at or beyond the limits of numbers, references that lead nowhere, keywords and lone
    // punctuation, which the seeds themselves hold little of.
    p.tokens += {"1e999",
                 "-0",
                 "1E5",
                 "-1e999",
                 "1e308",
                 "-1e308",
                 "1e-320",
                 "2147483648",
                 "0.0000001",
                 "url(#a)",
                 "url(#missing)",
                 "none",
                 "inherit",
                 "currentColor",
                 "#",
                 "%",
                 "e",
                 ",",
                 ";",
                 "(",
                 ")",
                 "NaN"};
    return p;
  }();
  return pool;
}

/// One to four mutations of the seed's tree, written as XML; sometimes cut short.
QByteArray mutate(const SeedFile& file, std::mt19937& random) {
  // Uses the plain remainder because the output of mt19937 is fixed by the standard, while that of
  // the library's distributions is not. An empty range gives 0, so a caller that indexes must
  // first make sure there is an element.
  const auto pick = [&random](int size) { return size <= 0 ? 0 : int(random() % unsigned(size)); };
  const Pool& p = pool();
  Node root = parseTree(file.contents);
  const int steps = 1 + pick(4);
  for (int step = 0; step < steps; ++step) {
    // Collected anew in each step, as the step before may have moved or removed nodes.
    std::vector<Node*> nodes;
    collect(root, nodes);
    Node& node = *nodes[pick(int(nodes.size()))];
    const bool isRoot = &node == &root;
    switch (pick(7)) {
      case 0:    // a token of an attribute value or text replaced, dropped or repeated
      case 1: {  // (the commonest mutation: values are where most of the reading happens)
        QString* value = nullptr;
        QString attributeValue;
        int attribute = -1;
        if (node.name.isEmpty()) {
          // Text is changed in place; an attribute's value is changed in a local copy and put back
          // after the switch.
          value = &node.text;
        } else if (!node.attributes.isEmpty()) {
          attribute = pick(node.attributes.size());
          attributeValue = node.attributes[attribute].value().toString();
          value = &attributeValue;
        }
        if (!value)
          break;
        QStringList tokens = tokensOf(*value);
        // An empty value has no tokens; one empty token gives the index below something to point
        // at.
        if (tokens.isEmpty())
          tokens.append(QString());
        const int at = pick(tokens.size());
        switch (pick(3)) {
          case 0:
            tokens[at] = p.tokens.at(pick(p.tokens.size()));
            break;
          case 1:
            tokens.removeAt(at);
            break;
          default:
            // Between 2 and 51 copies in a row: "64" three times becomes "646464", a number far
            // larger than any in the seeds.
            tokens[at] = tokens[at].repeated(2 + pick(50));
            break;
        }
        *value = tokens.join(QString());
        // An attribute object has no setter for its value, so a new one with the same name takes
        // its place.
        if (attribute >= 0)
          node.attributes[attribute] =
              QXmlStreamAttribute(node.attributes[attribute].qualifiedName().toString(), attributeValue);
        break;
      }
      case 2: {  // an attribute of any seed added, or its value put on the attribute of that name
        if (node.name.isEmpty())
          break;
        const QXmlStreamAttribute& added = p.attributes.at(pick(p.attributes.size()));
        bool replaced = false;
        // Overwriting an attribute of the same name avoids a duplicate, which XML forbids and the
        // reader would reject.
        for (QXmlStreamAttribute& attribute : node.attributes)
          if (attribute.qualifiedName() == added.qualifiedName()) {
            attribute = added;
            replaced = true;
          }
        if (!replaced)
          node.attributes.append(added);
        break;
      }
      case 3:  // an attribute dropped
        if (!node.attributes.isEmpty())
          node.attributes.remove(pick(node.attributes.size()));
        break;
      case 4: {  // an element repeated, as siblings or inside another element
        if (isRoot || node.name.isEmpty())
          break;
        // Copied first, because inserting can move the node that the reference names, and because
        // the target may be the node itself or lie inside it.
        const Node copy = node;
        Node& target = *nodes[pick(int(nodes.size()))];
        if (target.name.isEmpty())
          break;
        // Steps 0 and 2 add up to 50 copies, steps 1 and 3 at most 2, which slows the growth when
        // a later step copies an element that already holds earlier copies.
        const int copies = 1 + pick(step % 2 ? 2 : 50);
        for (int i = 0; i < copies; ++i)
          target.children.insert(target.children.begin() + pick(int(target.children.size()) + 1), copy);
        break;
      }
      case 5:  // an element renamed
        // The root keeps its name; otherwise the file would no longer be an SVG document and the
        // case would end in the reader.
        if (!isRoot && !node.name.isEmpty())
          node.name = p.elementNames.at(pick(p.elementNames.size()));
        break;
      default:  // an element's children dropped
        // May hit the root, which leaves an empty document; on text it changes nothing.
        node.children.clear();
        break;
    }
  }
  QByteArray text = writeTree(root);
  // One case in twenty loses its end: the new length is at least one byte short, and may be 0.
  if (pick(20) == 0)
    text.truncate(pick(text.size()));
  return text;
}

}  // namespace

TEST(SvgFuzz, MutatedFilesParseAndDrawSafely) {
  WarningCapture quiet;  // the mutations warn a lot; the verdict is the absence of faults
  constexpr int cases = 5000;
  // A case takes milliseconds; the limit leaves room for a sanitizer build on a loaded machine.
  CaseWatchdog watchdog(std::chrono::seconds(10));
  int drawn = 0;
  for (int seed = 0; seed < cases; ++seed) {
    // The files take turns: seed 4321 leaves 1 when divided by the six files and so uses
    // paths.svg.
    const SeedFile& file = seedFiles[seed % (sizeof(seedFiles) / sizeof(seedFiles[0]))];
    const std::string name = "seed " + std::to_string(seed) + ", file " + file.name;
    SCOPED_TRACE(name);
    // A new generator for each case, so that no case depends on those before it.
    std::mt19937 random(seed);
    const QByteArray text = mutate(file, random);
    // Started after the mutation, so the limit covers only loading and drawing.
    watchdog.start(name);
    std::unique_ptr<QSvgTinyDocument> document(QSvgTinyDocument::load(text));
    // Cut or unreadable files give no document; that is a valid outcome and is simply not counted
    // as drawn.
    if (document) {
      ++drawn;
      QImage image = blankImage(64, 64);
      QPainter painter(&image);
      document->draw(&painter, QRectF(0, 0, 64, 64));
    }
    watchdog.stop();
    // Drops the collected messages now and then, so they do not pile up over thousands of cases.
    if (seed % 500 == 0)
      quiet.clear();
  }
  // Cases that never reach the renderer test only the XML reader.
  EXPECT_GE(drawn * 10, cases * 8) << drawn << " of " << cases << " cases were drawn";
  // Also puts the count in the test report, where a slow decline can be seen before the limit of
  // 4000 is reached.
  RecordProperty("drawn", drawn);
  std::printf("%d of %d mutated files were drawn\n", drawn, cases);
}
