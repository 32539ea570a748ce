#pragma once

// Sends every message that arrives on a port back on the same pipe, for the test device library
// and the peer helper. It never waits: a reply that does not fit stays pending until the next pump.

#include "platform/rewire/ReWire.h"

#include <cstdint>
#include <vector>

namespace ReWireTest {

// The read and send calls of one side.
struct PipeCalls
{
    int32_t (*read)(int32_t handle, uint16_t pipe, uint16_t* size, void* buffer);
    int32_t (*send)(int32_t handle, uint16_t pipe, int32_t size, const void* data);
};

inline constexpr PipeCalls kDeviceCalls{RWDComReadImp, RWDComSendImp};
inline constexpr PipeCalls kPanelCalls{RWPComReadImp, RWPComSendImp};

class PipeEcho
{
public:
    PipeEcho(PipeCalls calls, int32_t handle, uint16_t pipeCount)
        : m_calls(calls), m_handle(handle), m_pending(pipeCount), m_hasPending(pipeCount, false)
    {
    }

    // Echoes what it can; the number of messages sent back.
    int pump()
    {
        int echoed = 0;
        for (uint16_t pipe = 0; pipe < m_pending.size(); ++pipe) {
            for (;;) {
                if (m_hasPending[pipe]) {
                    const auto& message = m_pending[pipe];
                    if (m_calls.send(m_handle, pipe, int32_t(message.size()), message.data()) != kRWOK)
                        break;
                    m_hasPending[pipe] = false;
                    ++echoed;
                }
                uint16_t size = 0;
                m_buffer.resize(kRWMaxMessageSize);
                if (m_calls.read(m_handle, pipe, &size, m_buffer.data()) != kRWOK)
                    break;
                m_pending[pipe].assign(m_buffer.begin(), m_buffer.begin() + size);
                m_hasPending[pipe] = true;
            }
        }
        return echoed;
    }

private:
    PipeCalls m_calls;
    int32_t m_handle;
    std::vector<std::vector<uint8_t>> m_pending;
    std::vector<bool> m_hasPending;
    std::vector<uint8_t> m_buffer;
};

// The pipes Velk's engine asks for: sizes towards and from the panel.
inline const RWPipeInfo kEnginePipes[4] = {
    {int32_t(sizeof(RWPipeInfo)), 65535, 65535},
    {int32_t(sizeof(RWPipeInfo)), 32768, 32768},
    {int32_t(sizeof(RWPipeInfo)), 32768, 32768},
    {int32_t(sizeof(RWPipeInfo)), 65535, 65535},
};

} // namespace ReWireTest
