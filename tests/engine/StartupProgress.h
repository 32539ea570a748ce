#pragma once
// The progress the engine's start-up reports to the panel, in order: each text as it is set and
// each value (three decimals) as it is set.

#include <string>
#include <vector>

inline const std::vector<std::string>& expectedStartupProgress() {
  static const std::vector<std::string> progress = {
      "text Starting engine ...",
      "value 0.100",
      "text Creating engine ...",
      "value 0.200",
      "text Creating control layer ...",
      "value 0.300",
      "text Initializing Assignment system ...",
      "text Creating deck ... 0",
      "value 0.300",
      "text Creating deck ... 1",
      "value 0.325",
      "text Creating deck ... 2",
      "value 0.350",
      "text Creating deck ... 3",
      "value 0.375",
      "text Creating samplers ...",
      "value 0.400",
      "text Creating assignments infrastructure ...",
      "value 0.500",
      "text Initializing MIDI subsystem ...",
      "value 0.600",
      "text Creating managers ...",
      "value 0.700",
      "text Creating DSP ...",
      "value 0.750",
      "text Starting Velk Engine ...",
      "value 0.800",
      "text Updating observers ...",
      "value 0.900",
      "text Initializing audio device manager ...",
      "value 0.950",
      "text Success",
      "value 1.000",
  };
  return progress;
}
