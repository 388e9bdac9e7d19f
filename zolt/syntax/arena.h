// The bump allocator that holds one syntax tree: nodes, lists and decoded strings. Everything
// allocated here is trivially destructible and freed together with the arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zolt::syntax {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* Allocate(std::size_t size, std::size_t align) {
    std::uintptr_t p = (cur_ + (align - 1)) & ~std::uintptr_t(align - 1);
    if (p + size > end_) return grow(size, align);
    cur_ = p + size;
    return reinterpret_cast<void*>(p);
  }

  template <typename T, typename... Args>
  T* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // A copy of the bytes, owned by the arena.
  std::string_view Copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(Allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  template <typename T>
  std::span<T> CopyList(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (items.empty()) return {};
    T* p = static_cast<T*>(Allocate(sizeof(T) * items.size(), alignof(T)));
    std::memcpy(static_cast<void*>(p), items.data(), sizeof(T) * items.size());
    return {p, items.size()};
  }

  // Bytes reserved from the system so far.
  std::size_t Reserved() const { return reserved_; }

 private:
  void* grow(std::size_t size, std::size_t align) {
    std::size_t chunk = std::max<std::size_t>(next_chunk_, size + align);
    if (next_chunk_ < (std::size_t(1) << 24)) next_chunk_ *= 2;
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunk));
    reserved_ += chunk;
    cur_ = reinterpret_cast<std::uintptr_t>(chunks_.back().get());
    end_ = cur_ + chunk;
    return Allocate(size, align);
  }

  std::uintptr_t cur_ = 0;
  std::uintptr_t end_ = 0;
  // Small first: most run-time sources (eval, Function) are short, and a first chunk of 64 KiB or
  // more makes every free of it consolidate the allocator's free lists.
  std::size_t next_chunk_ = 4 * 1024;
  std::size_t reserved_ = 0;
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
};

}  // namespace zolt::syntax
