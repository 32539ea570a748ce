#pragma once
// A second way into a StateMap's properties, for the thread that may not lock: the audio thread.
// Insert-only: a node is put at the head of its bucket's list and never unlinked or changed, so a
// reader walks a list without a lock while a writer adds to it. Properties are never removed from
// a map, so nothing is ever taken out; the nodes go with the index.
//
// Threads: insert runs on one thread at a time (the caller holds the map's path lock); find runs
// on any thread, without lock or allocation. A node is filled before a release store makes it the
// head of its bucket, and a reader loads the head with acquire, so it sees every node it reaches
// whole.

#include <atomic>
#include <cstddef>
#include <string>

class Property;

class PropertyIndex {
public:
  PropertyIndex() = default;
  PropertyIndex(const PropertyIndex&) = delete;
  PropertyIndex& operator=(const PropertyIndex&) = delete;
  ~PropertyIndex();

  /// Enters path; the caller makes sure it is not in yet and serialises inserts.
  void insert(const std::string& path, Property* property);
  /// The property entered for the length bytes at path, or null.
  Property* find(const char* path, size_t length) const;

private:
  struct Node {
    const std::string path;
    Property* const property;
    Node* const next;
  };
  static size_t _bucketOf(const char* path, size_t length);

  static constexpr size_t kBuckets = 4096;
  std::atomic<Node*> _buckets[kBuckets] = {};
};
