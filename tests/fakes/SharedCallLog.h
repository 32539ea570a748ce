#pragma once
// A call record that several threads may write at once (the engine thread, the audio thread, the
// test): one text per call, in the order the calls were made, read by the test through copies.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class SharedCallLog {
public:
  void record(const std::string& call) {
    std::lock_guard<std::mutex> guard(_lock);
    _calls.push_back(call);
  }
  /// Every call, in order.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _calls;
  }
  /// The calls that begin with prefix, in order.
  std::vector<std::string> starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls())
      if (call.compare(0, prefix.size(), prefix) == 0)
        found.push_back(call);
    return found;
  }
  /// How many calls began with prefix.
  int count(const std::string& prefix) const { return static_cast<int>(starting(prefix).size()); }
  /// The position of the first call that begins with prefix, or -1.
  int indexOf(const std::string& prefix) const {
    const std::vector<std::string> all = calls();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].compare(0, prefix.size(), prefix) == 0)
        return static_cast<int>(i);
    return -1;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(_lock);
    _calls.clear();
  }

private:
  mutable std::mutex _lock;
  std::vector<std::string> _calls;
};
