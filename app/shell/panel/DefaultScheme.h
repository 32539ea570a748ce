#pragma once
// The colour scheme built into the program, loaded when a skin's chosen scheme file is missing.

#include <QString>

namespace Velk {

/// ":/Default.scheme", its resource registered first (the panel is a static library, whose
/// resources are not registered on their own).
QString defaultSchemePath();

}  // namespace Velk
