#pragma once
// What a controller device asks of the assignment operator, the engine node that lists every
// assignment of every device for the panel: to rebuild that list after a device's assignments
// changed. The operator itself implements this face.
//
// Threads: engine thread.

#include "common/state/RefCounted.h"

class AssignmentOperatorInterface : public virtual ilx::refcounted {
public:
  /// Rebuilds the list of assignment information from the devices' assignments.
  virtual void updateAssignmentInfo() = 0;
};
