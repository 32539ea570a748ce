/*
 * Keeps the window factory in one process-wide atomic pointer, which stays null until setFactory
 * stores one.
 */
#include "engine/object/HangWindow.h"

#include <atomic>

namespace {
std::atomic<HangWindow::Factory> s_factory{nullptr};
}

void HangWindow::setFactory(Factory factory) {
  s_factory.store(factory, std::memory_order_release);
}

HangWindow::Factory HangWindow::factory() {
  return s_factory.load(std::memory_order_acquire);
}
