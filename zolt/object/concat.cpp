// Concatenation, append buffers and rope nodes.
#include "zolt/object/concat.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zolt/object/string_internal.h"

namespace zolt::object {

using internal::AppendBuf;
using internal::appendHeader;

namespace {

// Data bytes of the append blocks, smallest first.
constexpr std::array<std::int32_t, 17> kBlockData = {72,   136,   200,   328,   456,  704,
                                                     960,  1472,  1984,  3008,  4032, 6080,
                                                     8128, 12224, 16320, 24512, 32704};

// A left operand at least this long is not copied again when its buffer cannot be extended:
// the result becomes a rope.
constexpr std::int32_t kRopeCopyLimit = 4096;
// Results longer than this are checked against the heap's limit before they are copied.
constexpr std::int32_t kLargeCopy = 64 * 1024;

AppendString newAppendBuf(gc::Heap& heap, std::int32_t used, std::int32_t want, int unitSize) {
  want = std::min(std::max(want, used), kMaxStringLength);
  const std::int64_t needed = std::int64_t{used} * unitSize;
  String* s;
  char* data;
  std::int32_t cap;
  if (needed > kBlockData.back()) {
    const std::size_t bytes = static_cast<std::size_t>(want) * unitSize;
    auto [cell, d] = internal::newDataCell(heap, sizeof(AppendBuf) + bytes);
    s = internal::newRecord(heap);
    s->owner = cell;
    data = d + sizeof(AppendBuf);
    cap = want;
  } else {
    std::size_t cls = 0;
    for (std::size_t i = 0; i < kBlockData.size(); i++) {
      if (kBlockData[i] <= std::int64_t{want} * unitSize) cls = i;
    }
    while (kBlockData[cls] < needed) cls++;
    s = internal::newRecord(heap, sizeof(AppendBuf) + static_cast<std::size_t>(kBlockData[cls]));
    data = reinterpret_cast<char*>(s + 1) + sizeof(AppendBuf);
    cap = kBlockData[cls] / unitSize;
  }
  AppendBuf* header = appendHeader(data);
  header->cap = cap;
  header->used = used;
  s->flags = flagAppend;
  s->n = used;
  return {s, data, cap};
}

const void* dataOf(const String* s) { return s->kind == kindASCII ? s->s : s->p; }

String* newRope(gc::Heap& heap, String* a, String* b, std::int32_t total) {
  String* r = internal::newRecord(heap);
  r->kind = kindRope;
  r->p = a;
  r->right = b;
  r->n = total;
  return r;
}

String* appendString(gc::Heap& heap, String* a, String* b, std::int32_t total) {
  const bool bASCII = b->kind == kindASCII || (b->kind == kindRope && ropeASCII(b));
  if ((a->flags & flagAppend) != 0) {
    AppendBuf* header = appendHeader(dataOf(a));
    if (bASCII || a->kind == kindUTF16) {
      if (header->cap >= total && header->used == a->n) {
        // a is the buffer's current end: claim the tail and write b there. Strings that view a
        // shorter prefix never see these units.
        header->used = total;
        String* s = internal::newRecord(heap);
        s->kind = a->kind;
        s->flags = flagAppend;
        s->n = total;
        s->owner = internal::storageOwner(a);
        if (a->kind == kindASCII) {
          s->s = a->s;
          s->sLen = total;
          copyBytes(b, const_cast<char*>(a->s) + a->n);
        } else {
          s->p = a->p;
          copyUnits(b, static_cast<char16_t*>(a->p) + a->n);
        }
        return s;
      }
    }
    // Another string already extended this buffer past a: a long a is not copied again.
    if (header->used != a->n && a->n >= kRopeCopyLimit) return newRope(heap, a, b, total);
  }
  const std::int32_t want = (a->flags & flagAppend) != 0
                                ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                      std::int64_t{total} * 2, kMaxStringLength))
                                : total;
  if (a->kind == kindUTF16 || !bASCII) {
    AppendString r = newAppendUTF16(heap, total, want);
    auto* units = static_cast<char16_t*>(r.data);
    copyUnits(a, units);
    copyUnits(b, units + a->n);
    return r.s;
  }
  AppendString r = newAppendASCII(heap, total, want);
  auto* bytes = static_cast<char*>(r.data);
  copyBytes(a, bytes);
  copyBytes(b, bytes + a->n);
  return r.s;
}

}  // namespace

AppendString newAppendASCII(gc::Heap& heap, std::int32_t used, std::int32_t want) {
  AppendString r = newAppendBuf(heap, used, want, 1);
  r.s->kind = kindASCII;
  r.s->s = static_cast<const char*>(r.data);
  r.s->sLen = used;
  return r;
}

AppendString newAppendUTF16(gc::Heap& heap, std::int32_t used, std::int32_t want) {
  AppendString r = newAppendBuf(heap, used, want, 2);
  r.s->kind = kindUTF16;
  r.s->p = r.data;
  return r;
}

std::int32_t appendCapacity(const String* s) { return appendHeader(dataOf(s))->cap; }

String* concatShort(gc::Heap& heap, String* a, String* b) {
  if (a->n == 0) return b;
  if (b->n == 0) return a;
  const std::int32_t total = a->n + b->n;
  FlatView x = a->Flat();
  FlatView y = b->Flat();
  if (x.ascii() && y.ascii()) {
    auto [s, data] = newASCIIBuf(heap, total);
    std::memcpy(data, x.bytes, static_cast<std::size_t>(x.n));
    std::memcpy(data + x.n, y.bytes, static_cast<std::size_t>(y.n));
    return s;
  }
  auto [s, units] = newUTF16Buf(heap, total);
  auto put = [](char16_t* dst, const FlatView& v) {
    if (v.ascii()) {
      for (std::int32_t i = 0; i < v.n; i++) dst[i] = static_cast<unsigned char>(v.bytes[i]);
    } else {
      std::memcpy(dst, v.units, static_cast<std::size_t>(v.n) * 2);
    }
  };
  put(units, x);
  put(units + x.n, y);
  return s;
}

base::Result<String*> Concat(gc::Heap& heap, String* a, String* b) {
  const std::int64_t total = std::int64_t{a->n} + b->n;
  if (total < 64) return concatShort(heap, a, b);
  if (a->n == 0) return b;
  if (b->n == 0) return a;
  if (a->IsLazy()) a = internal::resolved(a);
  if (b->IsLazy()) b = internal::resolved(b);
  if (total > kMaxStringLength) return std::unexpected(ErrInvalidStringLength);
  const auto t = static_cast<std::int32_t>(total);
  if (a->IsFlat() && a->n >= b->n && ((a->flags & flagAppend) != 0 || b->n < kRopeCopyLimit)) {
    // A large copy is checked against the heap's limit first (twice the length covers two-byte
    // text and the doubled capacity of a growing buffer): past it the run ends for memory.
    if (t > kLargeCopy && !heap.Fits(std::int64_t{t} * 2)) return std::unexpected(gc::ErrOutOfMemory);
    return appendString(heap, a, b, t);
  }
  return newRope(heap, a, b, t);
}

}  // namespace zolt::object
