#include "base/buffer.h"

#include <cstdlib>
#include <cstring>

namespace base {

void ByteBuffer::Reserve(std::size_t n) {
  if (capacity_ - size_ >= n) return;
  if (n > SIZE_MAX / 2 - size_) std::abort();  // no allocation of that size can succeed
  std::size_t want = size_ + n;
  std::size_t cap = capacity_ < 64 ? 64 : capacity_;
  while (cap < want) cap += cap / 2;
  auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(cap);
  if (size_) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = cap;
}

std::span<std::uint8_t> ByteBuffer::Spare(std::size_t min) {
  Reserve(min);
  return {data_.get() + size_, capacity_ - size_};
}

void ByteBuffer::Commit(std::size_t n) {
  if (n > capacity_ - size_) std::abort();  // more than was handed out: memory is corrupt
  size_ += n;
}

void ByteBuffer::Append(std::span<const std::uint8_t> b) {
  if (b.empty()) return;
  Reserve(b.size());
  std::memcpy(data_.get() + size_, b.data(), b.size());
  size_ += b.size();
}

void ByteBuffer::Consume(std::size_t n) {
  if (n >= size_) {
    size_ = 0;
    return;
  }
  std::memmove(data_.get(), data_.get() + n, size_ - n);
  size_ -= n;
}

}  // namespace base
