/*
 * Hashes a path's bytes to a bucket and chains colliding paths there, newest first.
 */
#include "common/state/PropertyIndex.h"

#include <cstring>
#include <functional>
#include <string_view>

PropertyIndex::~PropertyIndex() {
  // Relaxed loads order nothing, so no insert or find may still be running.
  for (std::atomic<Node*>& bucket : _buckets)
    for (Node* node = bucket.load(std::memory_order_relaxed); node;) {
      Node* next = node->next;
      delete node;
      node = next;
    }
}

size_t PropertyIndex::_bucketOf(const char* path, size_t length) {
  return std::hash<std::string_view>()(std::string_view(path, length)) % kBuckets;
}

void PropertyIndex::insert(const std::string& path, Property* property) {
  std::atomic<Node*>& bucket = _buckets[_bucketOf(path.data(), path.size())];
  // Relaxed is enough for reading the old head because inserts are serialised.
  bucket.store(new Node{path, property, bucket.load(std::memory_order_relaxed)}, std::memory_order_release);
}

Property* PropertyIndex::find(const char* path, size_t length) const {
  // Lengths are compared first, so memcmp never reads past a shorter stored path; path needs no
  // terminator.
  for (const Node* node = _buckets[_bucketOf(path, length)].load(std::memory_order_acquire); node; node = node->next)
    if (node->path.size() == length && std::memcmp(node->path.data(), path, length) == 0)
      return node->property;
  return nullptr;
}
