#pragma once
// The record that the recording test doubles share: one entry per call, with the receiver's name
// ("device", "deck2", "manager", ...), the operation, its numeric arguments and its text argument.
// A double may also note a call as one line of text ("factory.createDeckControls deck=2 fx=4"),
// which the log keeps in the same form: receiver and operation before the first space, the rest
// as the text.
//
// Threads: the doubles record from whichever thread calls them (the engine thread, the audio
// thread, the test) while the test reads; every record and every read takes the log's lock, and
// readers get copies.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct Call {
  std::string target;
  std::string name;
  std::vector<double> args;
  QString text;

  /// "target.name", or the name alone for a call without a receiver.
  std::string id() const { return target.empty() ? name : target + "." + name; }
  /// The id, then the arguments and the text, each after a space; a null text adds nothing, an
  /// empty one the space.
  std::string line() const {
    std::string result = id();
    for (double arg : args) {
      char number[40];
      std::snprintf(number, sizeof number, " %.9g", arg);
      result += number;
    }
    if (!text.isNull())
      result += " " + text.toStdString();
    return result;
  }
};

/// A list of indexes as the text of a call: "3,0,7".
inline QString indexText(const QList<int>& indexes) {
  QStringList texts;
  for (int index : indexes)
    texts << QString::number(index);
  return texts.join(',');
}

class CallLog {
public:
  // ---- Recording, from any thread ------------------------------------------------------------

  template <class... Args>
  void record(const std::string& target, const char* name, Args... args) {
    _add({target, name, {static_cast<double>(args)...}, {}});
  }
  template <class... Args>
  void recordText(const std::string& target, const char* name, const QString& text, Args... args) {
    _add({target, name, {static_cast<double>(args)...}, text});
  }
  /// Notes a call given as its line: "[target.]name[ text]".
  void recordLine(const std::string& line) {
    const size_t space = line.find(' ');
    const std::string head = line.substr(0, space);
    const size_t dot = head.find('.');
    Call call;
    call.target = dot == std::string::npos ? std::string() : head.substr(0, dot);
    call.name = dot == std::string::npos ? head : head.substr(dot + 1);
    if (space != std::string::npos)
      call.text = QString::fromStdString(line.substr(space + 1));
    _add(std::move(call));
  }

  // ---- Reading: copies, from any thread --------------------------------------------------------

  /// Every call, in order.
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _calls;
  }
  /// The ids of all calls, in order.
  std::vector<std::string> ids() const {
    std::vector<std::string> result;
    for (const Call& call : calls())
      result.push_back(call.id());
    return result;
  }
  /// The lines of all calls, in order.
  std::vector<std::string> lines() const { return starting(""); }
  /// How often a call id appears.
  int count(const std::string& id) const {
    int n = 0;
    for (const Call& call : calls())
      n += call.id() == id;
    return n;
  }
  /// The last call with that id; an empty call when there is none.
  Call last(const std::string& id) const {
    const std::vector<Call> all = calls();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->id() == id)
        return *it;
    return {};
  }
  /// The lines that begin with prefix, in order.
  std::vector<std::string> starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const Call& call : calls()) {
      std::string line = call.line();
      if (line.compare(0, prefix.size(), prefix) == 0)
        found.push_back(std::move(line));
    }
    return found;
  }
  /// How many lines begin with prefix.
  int countStarting(const std::string& prefix) const { return static_cast<int>(starting(prefix).size()); }

  void clear() {
    std::lock_guard<std::mutex> guard(_lock);
    _calls.clear();
  }

private:
  void _add(Call call) {
    std::lock_guard<std::mutex> guard(_lock);
    _calls.push_back(std::move(call));
  }

  mutable std::mutex _lock;
  std::vector<Call> _calls;
};
