// The main program: the engine host, or the panel when a ReWire mixer already runs.
#include "app/program/VelkProgram.h"

int main(int argc, char** argv) {
  return Velk::runProgram(argc, argv);
}
