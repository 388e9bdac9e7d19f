#include "base/dynamic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "base/file.h"

namespace base {

namespace {

// Chunks and blocks are aligned like the slab header so that any of them could hold a record.
constexpr std::size_t kHeader = (sizeof(DynamicSlab) + alignof(std::max_align_t) - 1) /
                                alignof(std::max_align_t) * alignof(std::max_align_t);

// Later chunks and blocks start with their link, followed by their bytes.
constexpr std::size_t kLink = alignof(std::max_align_t);

void* allocOrDie(std::size_t n) {
  void* p = std::malloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

DynamicSlab* DynamicSlab::New(std::size_t inline_bytes) {
  void* raw = allocOrDie(kHeader + inline_bytes);
  auto* s = ::new (raw) DynamicSlab();
  s->begin_ = s->next_ = static_cast<char*>(raw) + kHeader;
  s->end_ = s->begin_ + inline_bytes;
  s->allocated_ = inline_bytes;
  return s;
}

DynamicSlab* DynamicSlab::Hold(std::string_view text, const char** at) {
  DynamicSlab* s = New(text.size());
  char* p = s->Take(text.size());
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  *at = p;
  return s;
}

void DynamicSlab::NewChunk(std::size_t size) {
  static_assert(sizeof(Chunk) <= kLink);
  auto* c = static_cast<Chunk*>(allocOrDie(kLink + size));
  c->size = 0;
  c->next = chunks_;
  chunks_ = c;
  spent_ += static_cast<std::size_t>(next_ - begin_);
  allocated_ += size;
  begin_ = next_ = reinterpret_cast<char*>(c) + kLink;
  end_ = begin_ + size;
}

char* DynamicSlab::Block(std::size_t n) { return Adopt(NewBlock(n), n, n); }

DynamicSlab::BlockPtr DynamicSlab::NewBlock(std::size_t n) {
  auto* c = static_cast<Chunk*>(allocOrDie(kLink + n));
  c->next = nullptr;
  c->size = 0;
  return BlockPtr(reinterpret_cast<char*>(c) + kLink);
}

void DynamicSlab::FreeBlock::operator()(char* block) const noexcept {
  std::free(block - kLink);
}

char* DynamicSlab::Adopt(BlockPtr block, std::size_t size, std::size_t used) noexcept {
  char* p = block.release();
  auto* c = reinterpret_cast<Chunk*>(p - kLink);
  c->next = chunks_;
  chunks_ = c;
  spent_ += used;
  allocated_ += size;
  return p;
}

// Large node blocks of slabs that went, kept for the decodes to come: freed, the allocator
// would hand their memory back to the system (it trims its heap when much of it is free at the
// top), and decoding the same document again would fault every page of it in anew. Up to 64
// blocks are kept, 16 MiB at most, and a block serves a request of at least half its size.
// Node chunks of the largest size count as large blocks too.
struct NodeBlockCache {
  static constexpr std::size_t kFrom = 64 * 1024;
  static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
  static constexpr int kMaxBlocks = 64;

  std::mutex mu;
  DynamicSlab::Chunk* blocks[kMaxBlocks] = {};
  std::size_t bytes = 0;

  static NodeBlockCache& Get() {
    static auto* c = new NodeBlockCache();  // never destroyed: slabs may go during exit
    return *c;
  }
  // A kept block of at least n bytes (and at most 2n), or nullptr.
  static DynamicSlab::Chunk* Take(std::size_t n) {
    NodeBlockCache& c = Get();
    std::lock_guard<std::mutex> lock(c.mu);
    int best = -1;
    for (int k = 0; k < kMaxBlocks; ++k) {
      DynamicSlab::Chunk* b = c.blocks[k];
      if (b && b->size >= n && b->size / 2 <= n && (best < 0 || b->size < c.blocks[best]->size)) {
        best = k;
      }
    }
    if (best < 0) return nullptr;
    DynamicSlab::Chunk* b = c.blocks[best];
    c.blocks[best] = nullptr;
    c.bytes -= b->size;
    return b;
  }
  // Keeps a large node block when there is room; false when the caller is to free it.
  static bool Put(DynamicSlab::Chunk* b) {
    if (b->size < kFrom) return false;
    NodeBlockCache& c = Get();
    std::lock_guard<std::mutex> lock(c.mu);
    if (c.bytes + b->size > kMaxBytes) return false;
    for (DynamicSlab::Chunk*& slot : c.blocks) {
      if (!slot) {
        slot = b;
        c.bytes += b->size;
        return true;
      }
    }
    return false;
  }
};

void DynamicSlab::NewNodeChunk(std::size_t size) {
  Chunk* c = takeLargeNodeBlock(size);
  if (c) {
    size = c->size;
  } else {
    c = static_cast<Chunk*>(allocOrDie(kLink + size));
    c->size = 0;
  }
  c->next = chunks_;
  chunks_ = c;
  allocated_ += size;
  nodeNext_ = reinterpret_cast<char*>(c) + kLink;
  nodeEnd_ = nodeNext_ + size;
}

DynamicSlab::Chunk* DynamicSlab::takeLargeNodeBlock(std::size_t n) {
  if (n < NodeBlockCache::kFrom) return nullptr;
  Chunk* c = NodeBlockCache::Take(n);
  if (!c) {
    c = static_cast<Chunk*>(allocOrDie(kLink + n));
    c->size = n;
  }
  return c;
}

void* DynamicSlab::NodeBlock(std::size_t n) {
  Chunk* c = takeLargeNodeBlock(n);
  if (!c) {
    c = static_cast<Chunk*>(allocOrDie(kLink + n));
    c->size = 0;
  }
  c->next = chunks_;
  chunks_ = c;
  allocated_ += c->size ? c->size : n;
  return reinterpret_cast<char*>(c) + kLink;
}

void DynamicSlab::Keep(const DynamicSlab* other) {
  if (keptN_ == keptCap_) {
    const std::uint32_t cap = keptCap_ ? 2 * keptCap_ : 8;
    void* p = std::realloc(static_cast<void*>(kept_), cap * sizeof *kept_);
    if (!p) throw std::bad_alloc();
    kept_ = static_cast<const DynamicSlab**>(p);
    keptCap_ = cap;
  }
  other->Ref();
  kept_[keptN_++] = other;
}

DynamicSlab::~DynamicSlab() {
  for (std::uint32_t k = 0; k < keptN_; ++k) kept_[k]->Unref();
  std::free(static_cast<void*>(kept_));
  for (Chunk* c = chunks_; c;) {
    Chunk* next = c->next;
    if (!NodeBlockCache::Put(c)) std::free(c);
    c = next;
  }
}

void DynamicSlab::Destroy(DynamicSlab* s) noexcept {
  s->~DynamicSlab();
  std::free(s);
}

namespace {

__extension__ typedef unsigned __int128 U128;

std::uint64_t fold(std::uint64_t x, std::uint64_t y) {
  U128 p = static_cast<U128>(x) * y;
  return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
}

std::uint64_t word64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;  // little-endian hosts only (x86-64 and ARM64 builds)
}

std::uint64_t word32(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The seed of object name indexes: drawn once per process, so that names cannot be chosen to
// collide.
std::uint64_t indexSeed() {
  static const std::uint64_t s = NewHashSeed();
  return s;
}

}  // namespace

std::uint64_t NewHashSeed() {
  unsigned char b[8] = {};
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  if (RandomBytes(b)) std::memcpy(&x, b, sizeof x);
  return x | 1;
}

std::uint64_t SeededHash(std::string_view text, std::uint64_t seed) noexcept {
  const std::uint64_t A = seed << 7;
  const std::size_t n = text.size();
  const char* p = text.data();
  std::uint64_t B = n ^ seed;
  if (n < 4) {
    if (n == 0) return fold(A, B);
    auto b = [&](std::size_t k) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[k])); };
    std::uint64_t x = (b(0) << 16) | (b(n / 2) << 8) | b(n - 1);
    return fold(x ^ A, B);
  }
  if (n < 8) {
    std::uint64_t x = (word32(p) << 32) | word32(p + n - 4);
    return fold(x ^ A, B);
  }
  std::size_t i = 0;
  while (n - i > 16) {
    B = fold(B ^ word64(p + i + 8), A ^ word64(p + i));
    i += 16;
  }
  if (n - i > 8) return fold(B ^ word64(p + n - 8), A ^ word64(p + i));
  return fold(B, A ^ word64(p + n - 8));
}

DynamicText::DynamicText(std::string_view s) {
  if (s.size() <= kInline) {
    owner_ = 0;
    if (!s.empty()) std::memcpy(in_, s.data(), s.size());
    in_[kInline] = static_cast<char>(s.size());
    return;
  }
  const char* at = nullptr;
  // The new slab's one reference is this text's.
  owner_ = reinterpret_cast<std::uintptr_t>(DynamicSlab::Hold(s, &at));
  ext_.p = at;
  ext_.n = s.size();
}

DynamicObject::DynamicObject(std::initializer_list<Member> members) {
  for (const Member& m : members) Set(m.first, m.second);
}

DynamicObject::DynamicObject(const DynamicObject& o) : members_(o.members_) {
  if (const std::size_t n = o.slots()) {
    index_.reset(new std::uint32_t[n + 1]);
    std::memcpy(index_.get(), o.index_.get(), (n + 1) * sizeof(std::uint32_t));
    index_[0] &= ~kIndexInSlab;
  }
}

DynamicObject& DynamicObject::operator=(const DynamicObject& o) {
  if (this != &o) {
    DynamicObject t(o);
    *this = std::move(t);
  }
  return *this;
}

std::size_t DynamicObject::find(std::string_view name, std::size_t* free) const {
  const std::size_t n = members_.size();
  if (free) *free = kNoSlot;
  if (!index_) {
    for (std::size_t k = 0; k < n; ++k) {
      if (members_[k].first.view() == name) return k;
    }
    return n;
  }
  const std::size_t mask = slots() - 1;
  const std::uint32_t* table = index_.get() + 1;
  for (std::size_t j = SeededHash(name, indexSeed()) & mask;; j = (j + 1) & mask) {
    const std::uint32_t at = table[j];
    if (at == 0) {
      if (free) *free = j;
      return n;
    }
    if (members_[at - 1].first.view() == name) return at - 1;
  }
}

// As find(name.view()), with short names compared as words rather than through a byte compare.
std::size_t DynamicObject::find(const DynamicText& name, std::size_t* free) const {
  if (index_ || name.owner()) return find(name.view(), free);
  if (free) *free = kNoSlot;
  const std::size_t n = members_.size();
  for (std::size_t k = 0; k < n; ++k) {
    const DynamicText& t = members_[k].first;
    if (t.owner() ? t.view() == name.view() : t.SameInline(name)) return k;
  }
  return n;
}

void DynamicObject::indexOne(std::size_t position) {
  const std::size_t mask = slots() - 1;
  std::uint32_t* table = index_.get() + 1;
  std::size_t j = SeededHash(at(position).first.view(), indexSeed()) & mask;
  while (table[j] != 0) j = (j + 1) & mask;
  table[j] = static_cast<std::uint32_t>(position + 1);
}

// Rebuilds the index with room for capacity members at most half full.
void DynamicObject::indexAll(std::size_t capacity) {
  const std::uint32_t log = indexLog(capacity);
  index_.reset(new std::uint32_t[(std::size_t{1} << log) + 1]());  // zeroed: all empty
  index_[0] = log;
  for (std::size_t k = 0; k < members_.size(); ++k) indexOne(k);
}

void DynamicObject::ownIndex() {
  if (!index_ || !(index_[0] & kIndexInSlab)) return;
  const std::size_t n = slots() + 1;
  std::unique_ptr<std::uint32_t[], FreeIndex> heap(new std::uint32_t[n]);
  std::memcpy(heap.get(), index_.get(), n * sizeof(std::uint32_t));
  heap[0] &= ~kIndexInSlab;
  index_ = std::move(heap);
}

Dynamic& DynamicObject::append(DynamicText&& name, Dynamic&& value, std::size_t free) {
  if (members_.size() >= UINT32_MAX) throw std::length_error("base::DynamicObject: too many members");
  ownIndex();
  members_.emplace_back(std::move(name), std::move(value));
  const std::size_t n = members_.size();
  if (index_ && 2 * n <= slots()) {
    if (free != kNoSlot) {
      index_[1 + free] = static_cast<std::uint32_t>(n);
    } else {
      indexOne(n - 1);
    }
  } else if (n >= kIndexFrom) {
    indexAll(std::max(n, members_.capacity()));
  }
  return members_.back().second;
}

const Dynamic* DynamicObject::Get(std::string_view name) const {
  const std::size_t k = find(name);
  return k < members_.size() ? &members_[k].second : nullptr;
}

Dynamic* DynamicObject::Get(std::string_view name) {
  const std::size_t k = find(name);
  return k < members_.size() ? &members_[k].second : nullptr;  // the value takes its references
}

Dynamic& DynamicObject::Set(DynamicText&& name, Dynamic&& value) {
  std::size_t free;
  const std::size_t k = find(name, &free);
  if (k < members_.size()) {
    Dynamic& d = members_[k].second;
    d = std::move(value);
    return d;
  }
  return append(std::move(name), std::move(value), free);
}

template <typename Name>
Dynamic& DynamicObject::findOrNull(const Name& name) {
  std::size_t k, free;
  if constexpr (std::is_same_v<Name, DynamicText>) {
    k = find(name, &free);
  } else {
    k = find(std::string_view(name), &free);
  }
  if (k < members_.size()) return members_[k].second;
  return append(DynamicText(name), Dynamic(), free);
}

Dynamic& DynamicObject::operator[](std::string_view name) { return findOrNull(name); }

Dynamic& DynamicObject::Slot(const DynamicText& name) { return findOrNull(name); }

void DynamicObject::clear() {
  members_.clear();
  index_.reset();
}

void DynamicObject::reserve(std::size_t n) {
  ownIndex();
  members_.reserve(n);
  if (n >= kIndexFrom && 2 * n > slots()) indexAll(n);
}

namespace {

// One of 64 bits for a name, so that most new names in a small object need no comparison.
std::uint64_t nameBit(const DynamicText& t) {
  const std::string_view v = t.view();
  const std::size_t n = v.size();
  std::uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, v.data(), 8);
    std::memcpy(&b, v.data() + n - 8, 8);
  } else if (!t.owner()) {
    std::memcpy(&a, v.data(), 8);  // an inline text's storage is 16 bytes long
    a &= (std::uint64_t{1} << (8 * n)) - 1;
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      a |= std::uint64_t{static_cast<unsigned char>(v[k])} << (8 * k);
    }
  }
  return std::uint64_t{1} << (((a ^ (b << 29) ^ (b >> 35) ^ n) * 0x9e3779b97f4a7c15ull) >> 58);
}

bool sameName(const DynamicText& a, const DynamicText& b) {
  if (!a.owner() && !b.owner()) return a.SameInline(b);
  return a.view() == b.view();
}

// A repeated name: the first member takes the later one's value, and the later one goes.
void mergeInto(DynamicMember& first, DynamicMember& later) {
  first.second.~Dynamic();
  ::new (static_cast<void*>(&first.second)) Dynamic(std::move(later.second));
  later.~DynamicMember();
}

}  // namespace

DynamicObject DynamicObject::Adopt(DynamicMembers members, std::uint32_t* index) {
  DynamicObject o;
  o.members_ = std::move(members);
  const std::size_t n = o.members_.size();
  // Elements are moved in place here, never handed out: plain pointers keep them borrowing.
  DynamicMember* m = const_cast<DynamicMember*>(std::as_const(o.members_).data());
  std::size_t kept = 0;
  bool whole = true;  // no member needs destruction
  if (n < kIndexFrom) {
    std::uint64_t seen = 0;
    for (std::size_t j = 0; j < n; ++j) {
      whole = whole && HoldsNothing(m[j]);
      const std::uint64_t bit = nameBit(m[j].first);
      std::size_t k = kept;
      if (seen & bit) {
        k = 0;
        while (k < kept && !sameName(m[k].first, m[j].first)) ++k;
      }
      seen |= bit;
      if (k < kept) {
        mergeInto(m[k], m[j]);
        continue;
      }
      if (kept != j) {
        ::new (static_cast<void*>(m + kept)) DynamicMember(std::move(m[j]));
        m[j].~DynamicMember();
      }
      ++kept;
    }
  } else {
    const std::uint32_t log = indexLog(n);
    const std::size_t words = (std::size_t{1} << log) + 1;
    if (index) {
      std::memset(index, 0, words * sizeof(std::uint32_t));
      o.index_.reset(index);
      o.index_[0] = log | kIndexInSlab;
    } else {
      o.index_.reset(new std::uint32_t[words]());
      o.index_[0] = log;
    }
    const std::size_t mask = (std::size_t{1} << log) - 1;
    std::uint32_t* table = o.index_.get() + 1;
    for (std::size_t j = 0; j < n; ++j) {
      whole = whole && HoldsNothing(m[j]);
      const std::string_view name = m[j].first.view();
      std::size_t slot = SeededHash(name, indexSeed()) & mask;
      while (table[slot] != 0 && m[table[slot] - 1].first.view() != name) slot = (slot + 1) & mask;
      if (table[slot] != 0) {
        mergeInto(m[table[slot] - 1], m[j]);
        continue;
      }
      if (kept != j) {
        ::new (static_cast<void*>(m + kept)) DynamicMember(std::move(m[j]));
        m[j].~DynamicMember();
      }
      table[slot] = static_cast<std::uint32_t>(++kept);
    }
  }
  o.members_.setSize(kept);
  if (whole) o.members_.markWhole();
  return o;
}

bool operator==(const DynamicObject& a, const DynamicObject& b) { return a.members_ == b.members_; }

template <typename T>
DynamicVector<T>::DynamicVector(std::initializer_list<T> items) {
  reserve(items.size());
  for (const T& v : items) ::new (static_cast<void*>(p_ + n_++)) T(v);
}

template <typename T>
DynamicVector<T>::DynamicVector(const DynamicVector& o) {
  reserve(o.n_);
  for (const T& v : o) ::new (static_cast<void*>(p_ + n_++)) T(v);
}

template <typename T>
std::size_t DynamicVector<T>::grown() const {
  return cap_ == 0 ? 4 : static_cast<std::size_t>(cap_) * 2;
}

template <typename T>
void DynamicVector<T>::moveTo(std::size_t n) {
  if (n > 0xFFFFFFFFu) throw std::length_error("base::DynamicVector: too many elements");
  T* q = static_cast<T*>(::operator new(n * sizeof(T)));
  touch();  // a heap buffer covers no borrowed element
  for (std::uint32_t k = 0; k < n_; ++k) {
    ::new (static_cast<void*>(q + k)) T(std::move(p_[k]));
    p_[k].~T();
  }
  const std::uint32_t size = n_;
  n_ = 0;
  release();
  p_ = q;
  n_ = size;
  cap_ = static_cast<std::uint32_t>(n);
  slab_ = 0;
}

template <typename T>
void DynamicVector<T>::resize(std::size_t n) {
  if (n <= n_) {
    while (n_ > n) p_[--n_].~T();
    return;
  }
  reserve(n);
  while (n_ < n) ::new (static_cast<void*>(p_ + n_++)) T();
}

template <typename T>
bool operator==(const DynamicVector<T>& a, const DynamicVector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!(a[k] == b[k])) return false;
  }
  return true;
}

template class DynamicVector<Dynamic>;
template class DynamicVector<DynamicMember>;
template bool operator==(const DynamicVector<Dynamic>&, const DynamicVector<Dynamic>&);
template bool operator==(const DynamicVector<DynamicMember>&, const DynamicVector<DynamicMember>&);

Dynamic Dynamic::FromBoxed(const TypeDesc* t, std::shared_ptr<void> data) {
  return Dynamic(Boxed{t, std::move(data)});
}

void Dynamic::wrongKind() { throw std::bad_variant_access(); }

void Dynamic::copyFrom(const Dynamic& o) {
  switch (o.tag_) {
    case Tag::kNull: break;
    case Tag::kBool: b_ = o.b_; break;
    case Tag::kInt: i_ = o.i_; break;
    case Tag::kUint: u_ = o.u_; break;
    case Tag::kDouble: d_ = o.d_; break;
    case Tag::kString: ::new (&s_) std::string(o.s_); break;
    case Tag::kArray: ::new (&a_) Array(o.a_); break;
    case Tag::kObject: ::new (&o_) Object(o.o_); break;
    case Tag::kBoxed: ::new (&x_) Boxed(o.x_); break;
    case Tag::kText: ::new (&t_) DynamicText(o.t_); break;
  }
  tag_ = o.tag_;  // set last: a throwing copy leaves this null
}

void Dynamic::moveHeld(Dynamic&& o) noexcept {
  switch (tag_) {
    case Tag::kString: ::new (&s_) std::string(std::move(o.s_)); break;
    case Tag::kArray: ::new (&a_) Array(std::move(o.a_)); break;
    case Tag::kObject: ::new (&o_) Object(std::move(o.o_)); break;
    case Tag::kBoxed: ::new (&x_) Boxed(std::move(o.x_)); break;
    case Tag::kText: ::new (&t_) DynamicText(std::move(o.t_)); break;
    default: break;
  }
}

void Dynamic::destroyHeld() noexcept {
  switch (tag_) {
    case Tag::kString: s_.~basic_string(); break;
    case Tag::kArray: a_.~Array(); break;
    case Tag::kObject: o_.~Object(); break;
    case Tag::kBoxed: x_.~Boxed(); break;
    case Tag::kText: t_.~DynamicText(); break;
    default: break;
  }
}

const TypeDesc* Dynamic::type() const {
  switch (tag_) {
    case Tag::kNull: return nullptr;
    case Tag::kBool: return TypeOf<bool>();
    case Tag::kInt: return TypeOf<std::int64_t>();
    case Tag::kUint: return TypeOf<std::uint64_t>();
    case Tag::kDouble: return TypeOf<double>();
    case Tag::kString: return TypeOf<std::string>();
    case Tag::kArray: return TypeOf<Array>();
    case Tag::kObject: return TypeOf<Object>();
    case Tag::kBoxed: return x_.type;
    case Tag::kText: return TypeOf<DynamicText>();
  }
  return nullptr;
}

const void* Dynamic::data() const {
  switch (tag_) {
    case Tag::kNull: return nullptr;
    case Tag::kBool: return &b_;
    case Tag::kInt: return &i_;
    case Tag::kUint: return &u_;
    case Tag::kDouble: return &d_;
    case Tag::kString: return &s_;
    case Tag::kArray: return &a_;
    case Tag::kObject: return &o_;
    case Tag::kBoxed: return x_.data.get();
    case Tag::kText: return &t_;
  }
  return nullptr;
}

void* Dynamic::mutable_data() { return const_cast<void*>(data()); }

bool operator==(const Dynamic& a, const Dynamic& b) {
  // An owned text and a slab text are equal when their bytes are.
  if (a.is_string() && b.is_string()) return a.as_string() == b.as_string();
  if (a.tag_ != b.tag_) return false;
  switch (a.tag_) {
    case Dynamic::Tag::kNull: return true;
    case Dynamic::Tag::kBool: return a.b_ == b.b_;
    case Dynamic::Tag::kInt: return a.i_ == b.i_;
    case Dynamic::Tag::kUint: return a.u_ == b.u_;
    case Dynamic::Tag::kDouble: return a.d_ == b.d_;
    case Dynamic::Tag::kArray: return a.a_ == b.a_;
    case Dynamic::Tag::kObject: return a.o_ == b.o_;
    case Dynamic::Tag::kBoxed: return a.x_ == b.x_;
    default: return false;
  }
}

const TypeDesc* BaseDescribe(TypeTag<Dynamic>) {
  static const TypeDesc d = [] {
    TypeDesc x;
    detail::SetCommon<Dynamic>(x, Kind::kDynamic, "base::Dynamic");
    x.ops.is_zero_value = [](const void* p) { return static_cast<const Dynamic*>(p)->is_null(); };
    return x;
  }();
  return &d;
}

const TypeDesc* BaseDescribe(TypeTag<DynamicObject>) {
  using O = DynamicObject;
  static const TypeDesc d = [] {
    TypeDesc x;
    detail::SetCommon<O>(x, Kind::kMap, "base::DynamicObject");
    x.key_fn = &TypeOf<DynamicText>;
    x.elem_fn = &TypeOf<Dynamic>;
    x.ops.len = [](const void* p) { return static_cast<const O*>(p)->size(); };
    x.ops.is_nil = [](const void*) { return false; };
    x.ops.range = [](const void* p, void* ctx, void (*fn)(void*, const void*, const void*)) {
      for (const auto& [k, v] : *static_cast<const O*>(p)) fn(ctx, &k, &v);
    };
    x.ops.store = [](void* p, const void* key) -> void* {
      return &static_cast<O*>(p)->Slot(*static_cast<const DynamicText*>(key));
    };
    x.ops.clear = [](void* p) { static_cast<O*>(p)->clear(); };
    x.ops.is_zero_value = [](const void* p) { return static_cast<const O*>(p)->empty(); };
    return x;
  }();
  return &d;
}

const TypeDesc* BaseDescribe(TypeTag<DynamicArray>) {
  static const TypeDesc d = detail::SliceDesc<DynamicArray, Dynamic>("base::DynamicArray");
  return &d;
}

const TypeDesc* BaseDescribe(TypeTag<DynamicText>) {
  static const TypeDesc d = [] {
    TypeDesc x;
    detail::SetCommon<DynamicText>(x, Kind::kStruct, "base::DynamicText");
    // Written as its text, so codecs that meet the type itself see a string.
    x.hooks.val_marshal_text = [](const void* p) -> Result<std::string> {
      return std::string(static_cast<const DynamicText*>(p)->view());
    };
    x.ops.is_zero_value = [](const void* p) {
      return static_cast<const DynamicText*>(p)->view().empty();
    };
    return x;
  }();
  return &d;
}

}  // namespace base
