#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Velk {

// How a panel asks the running mixer to load a device: it leaves the file
// "ReWireLoad-<encoded name>.request" in the runtime folder; the mixer's idle call takes every
// request, loads the device and leaves "ReWireLoad-<encoded name>.answer" holding the result code in
// decimal (written to a temporary name and renamed, so a reader never sees half of it). The runtime
// folder is closed to other users, so every request comes from this user.
class LoadRequests {
public:
  // Panel: asks for `name`, dropping an answer an earlier request left.
  static std::int32_t post(const std::string& name);
  // Panel: takes the answer for `name` when there is one.
  static bool takeAnswer(const std::string& name, std::int32_t& result);
  // Panel: withdraws an unanswered request for `name`.
  static void withdraw(const std::string& name);

  // Mixer: takes every pending request; the names of valid ones, each once.
  static std::vector<std::string> takePending();
  // Mixer: answers the request for `name`.
  static void answer(const std::string& name, std::int32_t result);

  // Mixer: whether a request may have come since the last look, told without reading the folder
  // (the mixer looks at every idle call): an inotify watch of the runtime folder, set up at the
  // first look, which says yes for requests left before it. A look says yes as well while no watch
  // can be set up, and once more after the folder went away, when the next look sets up a new one.
  class Watch {
  public:
    Watch() = default;
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool mayHaveRequests();

  private:
    void _close();

    int _fd = -1;  // the inotify descriptor, -1 while there is no watch
  };
};

}  // namespace Velk
