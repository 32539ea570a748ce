#pragma once
// Lets one writer replace an object that real-time readers reach through an atomic pointer, and
// free the old one once no reader can still be inside it. A reader enters before it loads the
// pointer and leaves when it is done with it: two atomic operations, no lock, no wait. The writer
// publishes the new pointer, then calls synchronize, which moves new readers to the other epoch's
// counter and waits (yielding) until the counter of the old epoch drains; readers of the old epoch
// are the only ones that may have seen the old pointer.
//
// Threads: enter and leave on any thread (the audio thread among them); synchronize on one writer
// thread at a time. Every operation is sequentially consistent, so a reader's enter and the
// writer's flip are totally ordered.

#include <atomic>
#include <thread>

class ReaderEpochs {
public:
  /// The counter to leave later.
  int enter() noexcept {
    for (;;) {
      const unsigned epoch = _epoch.load();
      _readers[epoch & 1].fetch_add(1);
      if (_epoch.load() == epoch)
        return static_cast<int>(epoch & 1);
      // The writer flipped meanwhile: enter the new epoch instead.
      _readers[epoch & 1].fetch_sub(1);
    }
  }
  void leave(int counter) noexcept { _readers[counter].fetch_sub(1); }

  /// After a new pointer was published: returns once no reader that may have loaded the old one is
  /// still inside.
  void synchronize() noexcept {
    const unsigned old = _epoch.fetch_add(1);
    while (_readers[old & 1].load() != 0)
      std::this_thread::yield();
  }

  /// A reader's stay, as a scope.
  class Scope {
  public:
    explicit Scope(ReaderEpochs& epochs) noexcept : _epochs(epochs), _counter(epochs.enter()) {}
    ~Scope() { _epochs.leave(_counter); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    ReaderEpochs& _epochs;
    int _counter;
  };

private:
  std::atomic<unsigned> _epoch{0};
  std::atomic<int> _readers[2] = {};
};
