#pragma once

// Sends every message that arrives on a port back on the same pipe, for the test device library
// and the peer helper. It never waits: a reply that does not fit stays pending until the next pump.

#include "platform/rewire/ReWire.h"

#include <cstdint>
#include <vector>

namespace ReWireTest {

// The read and send calls of one side.
struct PipeCalls {
  int32_t (*read)(int32_t handle, uint16_t pipe, uint16_t* size, void* buffer);
  int32_t (*send)(int32_t handle, uint16_t pipe, int32_t size, const void* data);
};

inline constexpr PipeCalls kDeviceCalls{RWDComReadImp, RWDComSendImp};
inline constexpr PipeCalls kPanelCalls{RWPComReadImp, RWPComSendImp};

class PipeEcho {
public:
  PipeEcho(PipeCalls calls, int32_t handle, uint16_t pipeCount)
      : _calls(calls), _handle(handle), _pending(pipeCount), _hasPending(pipeCount, false) {}

  // Echoes what it can; the number of messages sent back.
  int pump() {
    int echoed = 0;
    for (uint16_t pipe = 0; pipe < _pending.size(); ++pipe) {
      for (;;) {
        if (_hasPending[pipe]) {
          const auto& message = _pending[pipe];
          if (_calls.send(_handle, pipe, int32_t(message.size()), message.data()) != kRWOK)
            break;
          _hasPending[pipe] = false;
          ++echoed;
        }
        uint16_t size = 0;
        _buffer.resize(kRWMaxMessageSize);
        if (_calls.read(_handle, pipe, &size, _buffer.data()) != kRWOK)
          break;
        _pending[pipe].assign(_buffer.begin(), _buffer.begin() + size);
        _hasPending[pipe] = true;
      }
    }
    return echoed;
  }

private:
  PipeCalls _calls;
  int32_t _handle;
  std::vector<std::vector<uint8_t>> _pending;
  std::vector<bool> _hasPending;
  std::vector<uint8_t> _buffer;
};

// The pipes Velk's engine asks for: sizes towards and from the panel.
inline const RWPipeInfo kEnginePipes[4] = {
    {int32_t(sizeof(RWPipeInfo)), 65535, 65535},
    {int32_t(sizeof(RWPipeInfo)), 32768, 32768},
    {int32_t(sizeof(RWPipeInfo)), 32768, 32768},
    {int32_t(sizeof(RWPipeInfo)), 65535, 65535},
};

}  // namespace ReWireTest
