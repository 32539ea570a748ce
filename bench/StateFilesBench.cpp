// Saving and restoring a 5,000-property tree through a state XML file: 50 nodes of 100 listed
// properties (texts, integers, doubles, byte arrays, type-0 controls); and refusing hostile files. Reports the time per
// save or restore, the file size, the heap's peak above its level at the start of an iteration (every allocation goes
// through malloc, counted below) and the process's peak resident size.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateMap.h"
#include "common/state/StateNode.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/DoubleTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/StringTranslator.h"

namespace {

// Written by every allocating thread, read by the benchmark thread between iterations.
std::atomic<long long> gLiveBytes{0};
std::atomic<long long> gPeakBytes{0};

constexpr int kNodes = 50;
constexpr int kPropertiesPerNode = 100;

State valueOf(int index, bool filled) {
  const int seed = filled ? index : 0;
  switch (index % 5) {
    case 0:
      return StringTranslator::createInitialState(QByteArray("value ") + QByteArray::number(seed));
    case 1:
      return IntegerTranslator::createInitialState(seed);
    case 2:
      return DoubleTranslator::createInitialState(seed * 0.5);
    case 3: {
      QByteArray bytes(32, static_cast<char>(seed));
      return State(StateType::ByteArray, bytes.constData(), bytes.size());
    }
    default: {
      State control(StateType::NormalizedFloat, 76);
      control.write<float>(12, static_cast<float>(seed % 100) / 100.0f);
      control.write<float>(32, 1.0f);
      return control;
    }
  }
}

struct Tree {
  Tree(StateMap* map, bool filled) {
    engine = new StateNode(nullptr, "Engine", map);
    for (int n = 0; n < kNodes; ++n) {
      ilx::RefPtr<StateNode> node(new StateNode(engine.get(), "Node" + std::to_string(n), map));
      engine->addChildWithValue(node.get(), "");
      for (int p = 0; p < kPropertiesPerNode; ++p)
        node->createProperty("P" + std::to_string(p), valueOf(n * kPropertiesPerNode + p, filled), false, false, true);
    }
  }
  ilx::RefPtr<StateNode> engine;
};

struct Fixture {
  Fixture() : factory(new TranslatorFactory), map(new StateMap(factory.get(), nullptr)), tree(map.get(), true) {
    file = QDir(folder.path()).filePath("VelkEngineState.xml");
    StateSerializer(map.get()).write(file, "/Engine/");
  }
  QTemporaryDir folder;
  QString file;
  ilx::RefPtr<TranslatorFactory> factory;
  ilx::RefPtr<StateMap> map;
  Tree tree;
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

long maxResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs one iteration's work and returns the heap's peak above its level at the start.
template <class Work>
long long measurePeak(Work work) {
  const long long start = gLiveBytes.load();
  gPeakBytes.store(start);
  work();
  return gPeakBytes.load() - start;
}

void report(benchmark::State& state, long long peak) {
  state.counters["properties"] = kNodes * kPropertiesPerNode;
  state.counters["file_KiB"] = static_cast<double>(QFileInfo(fixture().file).size()) / 1024.0;
  state.counters["heap_peak_KiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["max_rss_MiB"] = static_cast<double>(maxResidentKilobytes()) / 1024.0;
}

void BM_SaveTree(benchmark::State& state) {
  Fixture& f = fixture();
  const QString file = QDir(f.folder.path()).filePath("Saved.xml");
  long long peak = 0;
  for (auto _ : state)
    peak = std::max(peak, measurePeak([&] { StateSerializer(f.map.get()).write(file, "/Engine/"); }));
  report(state, peak);
}
BENCHMARK(BM_SaveTree)->Unit(benchmark::kMillisecond);

// Parses the file and restores every node of an existing tree.
void BM_RestoreTree(benchmark::State& state) {
  Fixture& f = fixture();
  ilx::RefPtr<TranslatorFactory> factory(new TranslatorFactory);
  ilx::RefPtr<StateMap> map(new StateMap(factory.get(), nullptr));
  Tree tree(map.get(), false);
  long long peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, measurePeak([&] {
                      ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(f.file, map.get(), ""));
                      tree.engine->restoreNode(true);
                      map->setDeSerializer(nullptr);
                    }));
  }
  report(state, peak);
}
BENCHMARK(BM_RestoreTree)->Unit(benchmark::kMillisecond);

// The engine's start: the reader is registered, then the tree is built and every listed property
// takes its stored value as it is created.
void BM_CreateTreeFromFile(benchmark::State& state) {
  Fixture& f = fixture();
  ilx::RefPtr<TranslatorFactory> factory(new TranslatorFactory);
  long long peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, measurePeak([&] {
                      ilx::RefPtr<StateMap> map(new StateMap(factory.get(), nullptr));
                      ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(f.file, map.get(), ""));
                      Tree tree(map.get(), false);
                      map->setDeSerializer(nullptr);
                    }));
  }
  report(state, peak);
}
BENCHMARK(BM_CreateTreeFromFile)->Unit(benchmark::kMillisecond);

// Files built to cost time or memory, each refused by its limit: the time and heap of one refusal.
// Argument: 0 a file above the size limit, 1 100,000 attributes on one element, 2 10 million empty
// elements, 3 more elements than the limit within the size limit, 4 10,000 levels of nesting.
void BM_RefuseHostileFile(benchmark::State& state) {
  static QTemporaryDir folder;
  const QByteArray head = "<VelkStateXML rev=\"2.0.0\"><subset name=\"Engine\">";
  QByteArray body;
  switch (state.range(0)) {
    case 0:
      body = "<!--" + QByteArray(20 * 1024 * 1024, ' ') + "-->";
      break;
    case 1:
      body = "<node";
      for (int i = 0; i < 100000; ++i)
        body += " a" + QByteArray::number(i) + "=\"\"";
      body += "/>";
      break;
    case 2:
      body = QByteArray("<a/>").repeated(10000000);
      break;
    case 3:
      body = QByteArray("<a/>").repeated(1000000);
      break;
    default:
      body = QByteArray("<node>").repeated(10000);
      break;
  }
  const QString file = QDir(folder.path()).filePath(QString("Hostile%1.xml").arg(state.range(0)));
  QFile out(file);
  out.open(QIODevice::WriteOnly);
  out.write(head + body + "</subset></VelkStateXML>");
  out.close();
  body.clear();
  ilx::RefPtr<TranslatorFactory> factory(new TranslatorFactory);
  ilx::RefPtr<StateMap> map(new StateMap(factory.get(), nullptr));
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  long long peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, measurePeak([&] {
                      ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(file, map.get(), ""));
                      if (reader->isValid())
                        state.SkipWithError("the hostile file was read");
                    }));
  }
  qInstallMessageHandler(previous);
  state.counters["file_KiB"] = static_cast<double>(QFileInfo(file).size()) / 1024.0;
  state.counters["heap_peak_KiB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_RefuseHostileFile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void dropDebugLines(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtDebugMsg)
    qt_message_output(type, context, text);
}

}  // namespace

// Every heap allocation (operator new, Qt's and our own buffers) goes through malloc: count there.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* memory, size_t size);
extern "C" void __libc_free(void* memory);

namespace {
void countAllocated(void* memory) {
  if (!memory)
    return;
  const long long size = static_cast<long long>(malloc_usable_size(memory));
  const long long live = gLiveBytes.fetch_add(size) + size;
  long long peak = gPeakBytes.load(std::memory_order_relaxed);
  while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}
void countFreed(void* memory) {
  if (memory)
    gLiveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(memory)));
}
}  // namespace

extern "C" void* malloc(size_t size) {
  void* memory = __libc_malloc(size);
  countAllocated(memory);
  return memory;
}
extern "C" void* calloc(size_t count, size_t size) {
  void* memory = __libc_calloc(count, size);
  countAllocated(memory);
  return memory;
}
extern "C" void* realloc(void* memory, size_t size) {
  const long long before = memory ? static_cast<long long>(malloc_usable_size(memory)) : 0;
  void* moved = __libc_realloc(memory, size);
  if (moved || size == 0) {  // on failure the old block stays
    gLiveBytes.fetch_sub(before);
    countAllocated(moved);
  }
  return moved;
}
extern "C" void free(void* memory) {
  countFreed(memory);
  __libc_free(memory);
}

int main(int argc, char** argv) {
  qInstallMessageHandler(dropDebugLines);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
