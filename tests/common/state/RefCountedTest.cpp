#include <gtest/gtest.h>

#include "common/state/RefCounted.h"
#include "common/state/State.h"

namespace {

// Counts live instances so deletion can be observed.
struct Tracked : ilx::refcounted {
  explicit Tracked(int* live) : live(live) { ++*live; }
  ~Tracked() override { --*live; }
  int* live;
};

// Reaches the counting interface through two bases: one counter, one deletion.
struct FirstFace : virtual ilx::refcounted {};
struct SecondFace : virtual ilx::refcounted {};
struct TwoFaces : FirstFace, SecondFace {
  explicit TwoFaces(int* deleted) : deleted(deleted) {}
  ~TwoFaces() override { ++*deleted; }
  int* deleted;
};

TEST(RefCounted, LastReleaseDeletesOnceAndWeakPointersReadNull) {
  int live = 0;
  ilx::WeakPtr<Tracked> weak;
  {
    ilx::RefPtr<Tracked> strong(new Tracked(&live));
    weak = strong.get();
    ilx::RefPtr<Tracked> copy = strong;
    EXPECT_EQ(strong->refCount(), 2);
    EXPECT_EQ(weak.get(), strong.get());
  }
  EXPECT_EQ(live, 0);
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_TRUE(weak.hasLink());  // the link record outlives the object until the weak pointer goes
}

TEST(RefCounted, SelfAssignmentAndReplacingWithAValueOnlyTheOldTargetKept) {
  int live = 0;
  ilx::RefPtr<Tracked> pointer(new Tracked(&live));
  pointer = pointer;
  EXPECT_EQ(live, 1);
  EXPECT_EQ(pointer->refCount(), 1);

  // A holder whose only reference to the next target sits inside the current target.
  struct Holder : ilx::refcounted {
    ilx::RefPtr<Holder> next;
  };
  ilx::RefPtr<Holder> head(new Holder);
  head->next = new Holder;
  Holder* second = head->next.get();
  head = head->next;  // must take the new target before releasing the old one
  EXPECT_EQ(head.get(), second);
  EXPECT_EQ(head->refCount(), 1);
}

TEST(RefCounted, SharedBaseHasOneCounter) {
  int deleted = 0;
  TwoFaces* object = new TwoFaces(&deleted);
  ilx::RefPtr<FirstFace> first(object);
  ilx::RefPtr<SecondFace> second(object);
  EXPECT_EQ(object->refCount(), 2);
  ilx::WeakPtr<SecondFace> weak(object);
  first.reset();
  EXPECT_EQ(deleted, 0);
  second.reset();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(weak.get(), nullptr);
}

TEST(RefCounted, WeakPointerFromNullHoldsNoLink) {
  ilx::WeakPtr<Tracked> weak(nullptr);
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_FALSE(weak.hasLink());
}

TEST(RefCounted, LastPathComponent) {
  const struct {
    const char* path;
    const char* last;
  } cases[] = {
      {"/Engine/Deck1/Deck", "Deck"},
      {"/Engine/Deck1/", "Deck1"},
      {"Deck", "Deck"},
      {"", ""},
      {"/", ""},
      {"/Engine//", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ilx::lastPathComponent(c.path), c.last) << c.path;
}

TEST(StateValue, SmallStatesAreCopiedLargeOnesSharedAndDeepCopiesNever) {
  State none;
  EXPECT_EQ(none.type(), -1);
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(State(none).type(), -1);

  // Up to kInlineSize bytes live in the handle: every copy has its own.
  State kept;
  {
    State source(StateType::Integer, 4);
    source.write<int32_t>(0, 41);
    kept = source;
  }
  EXPECT_EQ(kept.read<int32_t>(0), 41);  // the source is gone, its bytes are not
  State copy = kept;
  kept.write<int32_t>(0, 42);
  EXPECT_EQ(copy.read<int32_t>(0), 41);
  EXPECT_TRUE(State(StateType::String, State::kInlineSize).isInline());

  // Beyond that, copies share one buffer, which outlives the state that made it; deep copies and
  // states made from the same bytes do not share it.
  State shared;
  {
    State large(StateType::String, State::kInlineSize + 1);
    EXPECT_FALSE(large.isInline());
    large.write<int32_t>(State::kInlineSize - 3, 41);
    shared = large;
  }
  EXPECT_EQ(shared.read<int32_t>(State::kInlineSize - 3), 41);
  State largeCopy = shared;
  State largeDeep = shared.deepCopy();
  shared.write<int32_t>(State::kInlineSize - 3, 42);
  EXPECT_EQ(largeCopy.read<int32_t>(State::kInlineSize - 3), 42);
  EXPECT_EQ(largeCopy.data(), shared.data());
  EXPECT_EQ(largeDeep.read<int32_t>(State::kInlineSize - 3), 41);

  // Assigning a state to itself, or moving one, keeps the bytes; the moved-from state is no state.
  for (State* state : {&kept, &shared}) {
    const State before = state->deepCopy();
    State& self = *state;
    *state = self;
    EXPECT_TRUE(state->sameContent(before));
    State moved = std::move(*state);
    EXPECT_TRUE(moved.sameContent(before));
    EXPECT_TRUE(state->isNone());
    EXPECT_EQ(state->size(), 0);
    *state = std::move(moved);
    EXPECT_TRUE(state->sameContent(before));
  }

  State empty(StateType::String, 0);
  State emptyCopy = empty.deepCopy();
  EXPECT_EQ(emptyCopy.type(), StateType::String);
  EXPECT_EQ(emptyCopy.size(), 0);
}

TEST(StateValue, FieldAccessOutsideThePayloadIsHarmless) {
  State small(StateType::Integer, 2);
  EXPECT_EQ(small.read<int32_t>(0), 0);
  small.write<int32_t>(0, 7);  // ignored: four bytes do not fit in two
  EXPECT_EQ(small.read<int16_t>(0), 0);
  EXPECT_EQ(small.read<int16_t>(-1), 0);
}

}  // namespace
