// A test program of its own that starts a JACK server with the test support, plays through a client
// of it for a moment and ends: the JackServer test starts many of them side by side. Prints the
// server's name; exits with 0 when the server ran and the client was served.

#include <jack/jack.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/JackServer.h"

int main() {
  TestSupport::JackServer server(2, 2, 512);
  // Named apart from the other programs' clients (see the probe's name in JackServer.cpp).
  const std::string name = "velk-test-user-" + std::to_string(getpid());
  jack_status_t status{};
  jack_client_t* client = jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | JackServerName), &status,
                                           server.name().c_str());
  if (!client)
    return 1;
  std::printf("%s\n", server.name().c_str());
  std::fflush(stdout);
  const bool served = jack_activate(client) == 0 && server.waitForCycles(10);
  // Held a while, so that the programs started together overlap beyond the machine's eight servers.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  jack_client_close(client);
  // A failure the support reported (its server did not start) counts too.
  return served && !::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 0 : 2;
}
