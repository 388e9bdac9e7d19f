// Handles onto cells: weak slots, roots held in C++ memory (Rooted, RootedVector) and
// Persistent handles that host code may hold and drop on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "zolt/gc/heap.h"

namespace zolt::gc {

// A slot that refers to a cell without keeping it alive. The collector clears it after marking
// when the target is dead, and remembers that it did: a reclaimed slot (present, target gone) is
// told apart from an empty one (never set, or reset). Visit it with Visitor::VisitWeak from the
// trace function (or root callback) of its holder. Keep weak slots in cells or malloc memory: a
// slot on the native stack is read by the conservative scan, which keeps its target alive.
class WeakBase {
 public:
  bool IsEmpty() const { return state_ == State::kEmpty; }
  bool WasReclaimed() const { return state_ == State::kReclaimed; }
  bool IsLive() const { return state_ == State::kSet; }

 protected:
  enum class State : std::uint8_t { kEmpty, kSet, kReclaimed };
  void* target_ = nullptr;
  State state_ = State::kEmpty;

 private:
  friend class Heap;
};

template <typename T>
class Weak : public WeakBase {
 public:
  Weak() = default;
  explicit Weak(T* target) { Set(target); }

  // The target, or null when the slot is empty or its target was reclaimed.
  T* Get() const { return static_cast<T*>(target_); }
  void Set(T* target) {
    target_ = target;
    state_ = target != nullptr ? State::kSet : State::kEmpty;
  }
  void Reset() { Set(nullptr); }
};

namespace internal {

inline void TraceSlot(Visitor& visitor, const Value& slot) { visitor.Visit(slot); }
template <typename T>
void TraceSlot(Visitor& visitor, T* const& slot) {
  visitor.VisitCell(slot);
}

inline Value ToSlotValue(const Value& v) { return v; }
template <typename T>
Value ToSlotValue(T* cell) {
  return Value{const_cast<std::remove_const_t<T>*>(cell), 0};
}
template <typename T>
T FromSlotValue(const Value& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else {
    return static_cast<T>(v.ptr);
  }
}

}  // namespace internal

// A root in C++ memory for one Value or cell pointer, for the lifetime of the object. Must be
// destroyed before its heap.
template <typename T>
class Rooted : private internal::RootNode {
 public:
  explicit Rooted(Heap& heap, T value = T{}) : value_(value) {
    trace = &TraceThis;
    heap.LinkRoot(this);
  }
  ~Rooted() { Heap::UnlinkRoot(this); }
  Rooted(const Rooted&) = delete;
  Rooted& operator=(const Rooted&) = delete;

  T& Get() { return value_; }
  const T& Get() const { return value_; }
  void Set(T value) { value_ = value; }
  operator T() const { return value_; }
  T operator->() const requires std::is_pointer_v<T> { return value_; }

 private:
  static void TraceThis(internal::RootNode* self, Visitor& visitor) {
    internal::TraceSlot(visitor, static_cast<Rooted*>(self)->value_);
  }
  T value_;
};

// A rooted std::vector of Values or cell pointers. Its elements live in malloc memory, which the
// collector never scans; this wrapper makes them roots. A plain std::vector<Value> is not one.
template <typename T>
class RootedVector : private internal::RootNode {
 public:
  explicit RootedVector(Heap& heap) {
    trace = &TraceThis;
    heap.LinkRoot(this);
  }
  ~RootedVector() { Heap::UnlinkRoot(this); }
  RootedVector(const RootedVector&) = delete;
  RootedVector& operator=(const RootedVector&) = delete;

  void push_back(const T& v) { items_.push_back(v); }
  void pop_back() { items_.pop_back(); }
  void clear() { items_.clear(); }
  void reserve(std::size_t n) { items_.reserve(n); }
  void resize(std::size_t n) { items_.resize(n); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T* data() { return items_.data(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  static void TraceThis(internal::RootNode* self, Visitor& visitor) {
    for (const T& v : static_cast<RootedVector*>(self)->items_) internal::TraceSlot(visitor, v);
  }
  std::vector<T> items_;
};

namespace internal {

struct PersistentNode {
  Value slot;
  PersistentNode* prev = nullptr;
  PersistentNode* next = nullptr;
};

// The strong handles of one heap. Outlives the heap while handles remain, so that a handle
// dropped after the runtime closed only frees its node.
struct PersistentRegistry {
  PersistentRegistry();
  ~PersistentRegistry();

  PersistentNode* Add(const Value& slot);
  // On the owning thread the node goes at once; elsewhere it is queued for the owner and keeps
  // its target alive until then.
  void Release(PersistentNode* node);
  void ProcessPending();
  void Trace(Visitor& visitor);
  void Detach();

  std::atomic<std::thread::id> owner;

 private:
  void Unlink(PersistentNode* node);

  // Guards everything below.
  std::mutex mu_;
  PersistentNode head_;
  std::vector<PersistentNode*> pending_;
  bool attached_ = true;
};

}  // namespace internal

// A strong handle held by the host, possibly on another thread. Creating and dropping it are
// thread-safe; reading the target is for the heap's owning thread.
template <typename T>
class Persistent {
 public:
  Persistent() = default;
  Persistent(Heap& heap, T value)
      : registry_(heap.persistents()), node_(registry_->Add(internal::ToSlotValue(value))) {}
  ~Persistent() { Reset(); }
  Persistent(Persistent&& other) noexcept
      : registry_(std::move(other.registry_)), node_(std::exchange(other.node_, nullptr)) {}
  Persistent& operator=(Persistent&& other) noexcept {
    if (this != &other) {
      Reset();
      registry_ = std::move(other.registry_);
      node_ = std::exchange(other.node_, nullptr);
    }
    return *this;
  }
  Persistent(const Persistent&) = delete;
  Persistent& operator=(const Persistent&) = delete;

  explicit operator bool() const { return node_ != nullptr; }
  T Get() const { return internal::FromSlotValue<T>(node_->slot); }

  void Reset() {
    if (node_ != nullptr) {
      registry_->Release(node_);
      node_ = nullptr;
      registry_.reset();
    }
  }

 private:
  std::shared_ptr<internal::PersistentRegistry> registry_;
  internal::PersistentNode* node_ = nullptr;
};

}  // namespace zolt::gc
