#pragma once
// An effect in a deck's effects rack. The engine core only ever holds one through the rack's VST
// place and asks whether it is a plug-in effect; everything else about effects belongs to the
// effects subsystem.

class Effect {
public:
  virtual ~Effect() = default;
};
