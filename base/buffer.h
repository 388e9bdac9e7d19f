// A growable byte buffer with explicit capacity: a writer asks for spare room, fills some of it
// (a read(2)-style call, an encoder) and commits what it wrote. Spare bytes are not initialised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace base {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::size_t capacity) { Reserve(capacity); }
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
  ByteBuffer(const ByteBuffer& other) { Append(other.bytes()); }
  ByteBuffer& operator=(const ByteBuffer& other) {
    if (this != &other) {
      Clear();
      Append(other.bytes());
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

  // Makes room for at least n more bytes without further allocation.
  void Reserve(std::size_t n);
  // Spare room of at least min bytes (all of the spare capacity) to write into; Commit makes
  // the bytes written part of the contents. Any call that grows the buffer invalidates it.
  std::span<std::uint8_t> Spare(std::size_t min);
  // Adds n bytes of the spare room to the contents; n must not exceed the spare capacity.
  void Commit(std::size_t n);

  void Append(std::span<const std::uint8_t> b);
  void Append(std::string_view s) {
    Append(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }
  void Append(std::uint8_t b) {
    if (size_ == capacity_) Reserve(1);
    data_[size_++] = b;
  }

  // Drops the bytes from n on; keeps the capacity.
  void Truncate(std::size_t n) {
    if (n < size_) size_ = n;
  }
  void Clear() { size_ = 0; }
  // Removes the first n bytes (all of them when n >= size()).
  void Consume(std::size_t n);

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace base
