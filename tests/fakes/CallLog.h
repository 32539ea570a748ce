#pragma once
// The record that the recording test doubles of the audio side share: one entry per call, with the
// receiver's name ("device", "deck2", "cueCrossfader", ...), the operation, its numeric arguments
// and its text argument.

#include <QString>
#include <string>
#include <vector>

struct Call {
  std::string target;
  std::string name;
  std::vector<double> args;
  QString text;

  std::string id() const { return target + "." + name; }
};

class CallLog {
public:
  template <class... Args>
  void record(const std::string& target, const char* name, Args... args) {
    calls.push_back({target, name, {static_cast<double>(args)...}, {}});
  }
  template <class... Args>
  void recordText(const std::string& target, const char* name, const QString& text, Args... args) {
    calls.push_back({target, name, {static_cast<double>(args)...}, text});
  }

  /// The ids of all calls, in order.
  std::vector<std::string> ids() const {
    std::vector<std::string> result;
    for (const Call& call : calls)
      result.push_back(call.id());
    return result;
  }
  /// How often a call id appears.
  int count(const std::string& id) const {
    int n = 0;
    for (const Call& call : calls)
      n += call.id() == id;
    return n;
  }
  /// The last call with that id; an empty call when there is none.
  Call last(const std::string& id) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->id() == id)
        return *it;
    return {};
  }
  void clear() { calls.clear(); }

  std::vector<Call> calls;
};
