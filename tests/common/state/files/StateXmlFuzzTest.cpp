// Damaged and hostile state files: a fixed corpus of mutations of the golden file (byte flips,
// truncations, attribute values, payloads of random types and sizes, spliced and retagged
// elements) goes through the reader and a real tree. Nothing may crash, every property must hold
// a state its translator can read and keep the type it was created with, and the tree must still
// save.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <iostream>
#include <random>

#include "StateFilesTestSupport.h"
#include "common/state/StateDeSerializer.h"
#include "common/state/files/StateSerializer.h"
#include "fakes/WarningCapture.h"

namespace {

// Produces damaged variants of a file from one random sequence. The same seed gives the same run
// of files, so a failing index can be reproduced. Each call continues the sequence where the last
// one stopped, which means that adding, removing or reordering a draw changes every file after it.
class Mutator {
public:
  explicit Mutator(uint32_t seed) : _random(seed) {}

  QByteArray mutate(QByteArray bytes) {
    // One to three mutations are stacked on each other. The loop also ends once the data is empty,
    // which a truncation to length 0 can cause, because the mutations below index into the bytes.
    const int steps = 1 + static_cast<int>(_random() % 3);
    for (int i = 0; i < steps && !bytes.isEmpty(); ++i) {
      switch (_random() % 6) {
        case 0:
          _flipBytes(bytes);
          break;
        case 1:
          // The new length is at most one less than the old, so this always removes something.
          bytes.truncate(_below(bytes.size()));
          break;
        case 2:
          _changeAttribute(bytes);
          break;
        case 3:
          _replacePayload(bytes);
          break;
        case 4:
          _splice(bytes);
          break;
        default:
          _retag(bytes);
          break;
      }
    }
    return bytes;
  }

private:
  // Returns a number from 0 to n - 1, and 0 without drawing when n is not positive. That 0 is not
  // a valid index into something empty, so callers have to rule out empty containers themselves.
  int _below(int n) { return n > 0 ? static_cast<int>(_random() % static_cast<uint32_t>(n)) : 0; }

  void _flipBytes(QByteArray& bytes) {
    const int count = 1 + _below(8);
    for (int i = 0; i < count; ++i)
      bytes[_below(bytes.size())] = static_cast<char>(_random() & 0xff);
  }

  void _changeAttribute(QByteArray& bytes) {
    // Mixes values that are valid in some places with ones at the edges: both ends of the 32-bit
    // range, a number beyond it, the state size limit 1048576 and the first size over it, and
    // names that are empty or contain a slash.
    static const char* const values[] = {
        "-1",         "0",           "5",           "7",     "9",        "19",  "20",      "-10",     "1012",  "4001",
        "2147483647", "-2147483648", "99999999999", "",      "abc",      "1e3", "1048576", "1048577", "2.0.0", "1.0.0",
        "/",          "Deck1",       "Engine",      "Mixer", "children", "a/b", "..",      " 4"};
    static const QRegularExpression attribute("(name|type|size|rev)=\"([^\"]*)\"");
    std::vector<std::pair<int, int>> spans;
    // Latin-1 turns each byte into one character, so the match offsets are also byte offsets into
    // the array. Decoding as UTF-8 would shift them after the first multi-byte character.
    auto it = attribute.globalMatch(QString::fromLatin1(bytes));
    while (it.hasNext()) {
      const QRegularExpressionMatch match = it.next();
      spans.emplace_back(match.capturedStart(2), match.capturedLength(2));
    }
    if (spans.empty())
      return;
    const auto& span = spans[static_cast<size_t>(_below(static_cast<int>(spans.size())))];
    bytes.replace(span.first, span.second, values[_below(static_cast<int>(std::size(values)))]);
  }

  // A well-formed state of a random type and size, so that the layout checks themselves are tried.
  void _replacePayload(QByteArray& bytes) {
    // Searches onward from a random position. If no type attribute or closing tag follows, the
    // mutation leaves the bytes as they are.
    const int at = bytes.indexOf("type=\"", _below(bytes.size()));
    const int end = at < 0 ? -1 : bytes.indexOf("</state>", at);
    if (end < 0)
      return;
    QByteArray payload(_below(120), '\0');
    // About three quarters of the bytes are 0, 1 or 2 and the others are arbitrary. Fields read as
    // counts or lengths therefore often come out small enough to look plausible, which purely
    // random bytes would rarely achieve.
    for (char& c : payload)
      c = static_cast<char>(_random() % 4 == 0 ? _random() & 0xff : _random() % 3);
    // The type runs from -1 to 19, and both the size and the Base64 text match the payload. The
    // state thus gets past the number and length checks and is judged by its layout. The closing
    // tag is not part of the replaced range.
    const QByteArray element = "type=\"" + QByteArray::number(_below(21) - 1) + "\" size=\"" +
                               QByteArray::number(payload.size()) + "\"><![CDATA[" + payload.toBase64() + "]]>";
    bytes.replace(at, end - at, element);
  }

  void _splice(QByteArray& bytes) {
    const int from = _below(bytes.size());
    const QByteArray slice = bytes.mid(from, _below(400));
    // Copies up to 399 bytes to another place without regard for tag boundaries, so elements can
    // end up duplicated, nested in each other or cut in half.
    bytes.insert(_below(bytes.size()), slice);
  }

  void _retag(QByteArray& bytes) {
    static const char* const tags[] = {"node", "state", "subset", "VelkStateXML", "other"};
    const int at = bytes.indexOf('<', _below(bytes.size()));
    // Comments, CDATA sections and the XML declaration have no tag name to replace, and neither
    // has a "<" at the very end.
    if (at < 0 || at + 1 >= bytes.size() || bytes[at + 1] == '!' || bytes[at + 1] == '?')
      return;
    // Skips the slash of a closing tag. Only one tag of a pair is renamed, so the result is often
    // an element whose two ends disagree.
    const int start = bytes[at + 1] == '/' ? at + 2 : at + 1;
    int stop = start;
    while (stop < bytes.size() && QChar::isLetter(bytes[stop]))
      ++stop;
    bytes.replace(start, stop - start, tags[_below(static_cast<int>(std::size(tags)))]);
  }

  std::mt19937 _random;
};

TEST(StateXmlFuzz, MutatedFilesNeverCrashNorStoreUnreadableStates) {
  const QByteArray seed = readAll(testDataFile("EngineState.xml"));
  ASSERT_FALSE(seed.isEmpty());
  QTemporaryDir folder;
  const QString input = QDir(folder.path()).filePath("Fuzzed.xml");
  const QString output = QDir(folder.path()).filePath("Saved.xml");
  // Apart from two ordinary properties these are awkward paths: a node, the root, an empty path,
  // an empty component and a child of a property. Their results are ignored, as the calls only
  // have to return.
  const char* const probes[] = {"/Engine/Deck1/Play", "/Engine/Deck1/Mixer/Gain",         "/Engine", "/", "",
                                "/Engine//",          "/Engine/Deck1/Mixer/Gain/children"};
  const std::map<std::string, int> createdTypes = {
      {"/Engine/Version", StateType::String},         {"/Engine/Ping", StateType::Ping},
      {"/Engine/Deck1/Play", StateType::Integer},     {"/Engine/Deck1/Volume", StateType::Double},
      {"/Engine/Deck1/TrackName", StateType::String}, {"/Engine/Deck1/Mixer/Gain", StateType::NormalizedFloat},
  };

  constexpr int kFiles = 3000;
  Mutator mutator(20240611);
  int registered = 0;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < kFiles; ++i) {
    const QByteArray bytes = mutator.mutate(seed);
    ASSERT_TRUE(writeAll(input, bytes));
    WarningCapture quiet;
    MapWithFactory map(nullptr);
    // Alternates the base path. With "/Engine/" the file's names are looked up one level lower
    // than where they were saved, so the odd and even files take different routes through the
    // lookup.
    ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(input, map.map.get(), i % 2 ? "" : "/Engine/"));
    registered += reader->isValid();
    EngineTree tree(map.map.get(), false);  // listed properties take their stored values as they are created
    tree.engine->restoreNode(true);
    for (const char* probe : probes)
      reader->restoreProperty(probe);
    map->setDeSerializer(nullptr);

    for (const std::string& path : map->paths()) {
      const State state = map->findProperty(path)->state();
      QString reason;
      // A property without a state is allowed. Any other state must pass the factory's validation,
      // whatever the file contained.
      ASSERT_TRUE(state.isNone() || TranslatorFactory::validateState(state, &reason))
          << "file " << i << ", " << path << ": " << reason.toStdString() << "\n"
          << bytes.toStdString();
    }
    // Valid bytes are not enough: a well-formed state of another type would pass the check above,
    // yet code that reads Play as an integer depends on the type it was created with.
    for (const auto& created : createdTypes)
      ASSERT_EQ(map->findProperty(created.first)->state().type(), created.second)
          << "file " << i << ", " << created.first;
    if (i % 10 == 0) {  // every save syncs to disk: a sample keeps the suite fast
      // Names and values taken from a damaged file are part of the tree by now, and saving it must
      // still succeed. With every tenth file this makes 300 saves.
      ASSERT_TRUE(StateSerializer(map.map.get()).write(output, "/Engine/")) << "file " << i;
    }
  }
  const qint64 elapsed = timer.elapsed();
  std::cout << "[ fuzz     ] " << kFiles << " mutated state files (" << registered << " accepted as a whole) in "
            << elapsed << " ms" << std::endl;
  RecordProperty("files", kFiles);
  RecordProperty("milliseconds", static_cast<int>(elapsed));
  // More than 300 of the 3000 files have to be accepted. If nearly all failed to parse, the loop
  // would pass while hardly testing any stored state.
  EXPECT_GT(registered, kFiles / 10);  // the corpus reaches the state checks, not only the parser
}

}  // namespace
