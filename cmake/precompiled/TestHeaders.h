#pragma once
// What the test programs share beyond the product's headers: GoogleTest and Qt's file helpers.

#include "ProductHeaders.h"

#include <gtest/gtest.h>

#ifdef QT_CORE_LIB
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#endif
