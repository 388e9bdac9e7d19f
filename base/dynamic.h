// base::Dynamic: the one value of unknown type. Decoded JSON, message arguments and input values
// all use it. It holds null, a boolean, a signed or unsigned 64-bit integer, a double, a text, an
// array of dynamic values, an insertion-ordered object, or a boxed value of any described type.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/type_desc.h"

namespace base {

class Dynamic;

// Memory shared by the texts of many dynamic values: a reference-counted set of chunks. A
// decoder fills one slab per decoded result (text bytes carved from the current chunk, long texts
// in blocks of their own) and every text value made from it keeps the whole slab alive, so the
// bytes stay valid as long as any value, or any copy of one, refers to them. A slab is written
// only while it is being filled, by one thread; afterwards it is read-only and may be read by any
// number of threads.
class DynamicSlab {
 public:
  // A new slab with a first chunk of inline_bytes and one reference, held by the caller.
  static DynamicSlab* New(std::size_t inline_bytes);
  // A slab that holds exactly text, and one reference; *at receives the copy's address.
  static DynamicSlab* Hold(std::string_view text, const char** at);

  void Ref() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Unref() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy(const_cast<DynamicSlab*>(this));
  }
  std::size_t refs() const noexcept { return refs_.load(std::memory_order_relaxed); }

  // Free bytes left in the current chunk.
  std::size_t room() const noexcept { return static_cast<std::size_t>(end_ - next_); }
  // n bytes from the current chunk; n must not exceed room().
  char* Take(std::size_t n) noexcept {
    char* p = next_;
    next_ += n;
    return p;
  }
  // Replaces the current chunk by a new one of size bytes; the old one stays with the slab.
  void NewChunk(std::size_t size);
  // A block of n bytes of its own, owned by the slab.
  char* Block(std::size_t n);

  // A block made ahead of the slab that will own it (or freed when none takes it).
  struct FreeBlock {
    void operator()(char* block) const noexcept;
  };
  using BlockPtr = std::unique_ptr<char, FreeBlock>;
  // A block of n bytes, in the form Adopt takes; n = 0 gives a block too.
  static BlockPtr NewBlock(std::size_t n);
  // Takes over a block of size bytes from NewBlock, of which used count as handed out; returns
  // its bytes.
  char* Adopt(BlockPtr block, std::size_t size, std::size_t used) noexcept;
  // Bytes handed out so far (chunks' used bytes and blocks; node storage not counted).
  std::size_t used() const noexcept { return spent_ + static_cast<std::size_t>(next_ - begin_); }

  // Storage for the nodes of decoded trees (arrays' elements, objects' members), carved from
  // chunks of their own so that text accounting stays apart: n bytes (a multiple of 8) from the
  // current node chunk, or nullptr when it has less room.
  void* TakeNode(std::size_t n) noexcept {
    if (static_cast<std::size_t>(nodeEnd_ - nodeNext_) < n) return nullptr;
    char* p = nodeNext_;
    nodeNext_ += n;
    return p;
  }
  // Replaces the current node chunk by a new one of size bytes.
  void NewNodeChunk(std::size_t size);
  // A node block of n bytes of its own, owned by the slab.
  void* NodeBlock(std::size_t n);
  // Keeps a reference to other (an interned text's slab) until this slab goes, so that values
  // covered by this slab may point into other without a reference of their own.
  void Keep(const DynamicSlab* other);
  // Bytes allocated for the slab (chunks and blocks, without the header).
  std::size_t allocated() const noexcept { return allocated_; }

  DynamicSlab(const DynamicSlab&) = delete;
  DynamicSlab& operator=(const DynamicSlab&) = delete;

 private:
  struct Chunk {
    Chunk* next;
    std::size_t size;  // of a large node block (kept for reuse when the slab goes), else 0
  };
  friend struct NodeBlockCache;
  // A block of at least n bytes for node storage, kept or new, when n is large; else nullptr.
  static Chunk* takeLargeNodeBlock(std::size_t n);
  DynamicSlab() = default;
  ~DynamicSlab();
  static void Destroy(DynamicSlab* s) noexcept;

  mutable std::atomic<std::size_t> refs_{1};
  Chunk* chunks_ = nullptr;  // later chunks and blocks; the first chunk follows the header
  char* begin_ = nullptr;    // current chunk
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t spent_ = 0;      // bytes used in earlier chunks and blocks
  std::size_t allocated_ = 0;
  char* nodeNext_ = nullptr;  // current node chunk
  char* nodeEnd_ = nullptr;
  const DynamicSlab** kept_ = nullptr;  // slabs held by Keep
  std::uint32_t keptN_ = 0, keptCap_ = 0;
};

// A seeded 64-bit hash of a non-empty text: one multiply-fold per 16 bytes. Callers that hash
// outside input pick a random seed (odd) so that colliding texts cannot be prepared.
std::uint64_t SeededHash(std::string_view text, std::uint64_t seed) noexcept;
// A fresh random seed for SeededHash (odd).
std::uint64_t NewHashSeed();

// An immutable text. Up to 15 bytes live inside the value; longer texts live in a DynamicSlab
// (a decoder's slab, an interned block, or a slab of their own), and the text holds one reference
// to it, so copies share the bytes and keep them alive.
//
// Inside a decoded tree a text may instead borrow its slab: it holds no reference, because the
// container it sits in holds one for the whole tree (see DynamicVector). Moves keep that state,
// copies always take a reference, and a container makes an element own its references before
// handing it out for change (Own), so a borrowed text never outlives its cover.
class DynamicText {
 public:
  static constexpr std::size_t kInline = 15;

  DynamicText() noexcept : owner_(0) { in_[kInline] = 0; }
  // A copy of s: inline when short, else in a slab of its own.
  DynamicText(std::string_view s);
  DynamicText(const char* s) : DynamicText(std::string_view(s)) {}
  DynamicText(const std::string& s) : DynamicText(std::string_view(s)) {}
  // A copy of the n <= kInline bytes at p, where kInline bytes may be read (a decoder's input
  // with more text after them): one fixed-size copy.
  static DynamicText InlineFrom(const char* p, std::size_t n) noexcept {
    DynamicText t;
    std::memcpy(t.in_, p, kInline);
    t.in_[kInline] = static_cast<char>(n);
    return t;
  }
  // Takes a new reference to owner, which must hold the n bytes at p.
  DynamicText(const char* p, std::size_t n, const DynamicSlab* owner) noexcept
      : owner_(reinterpret_cast<std::uintptr_t>(owner)) {
    ext_.p = p;
    ext_.n = n;
    owner->Ref();
  }
  // The n bytes at p in owner, without a reference: something else keeps owner alive for as long
  // as this text (or a move of it) lives, unless Own is called.
  static DynamicText Borrowed(const char* p, std::size_t n, const DynamicSlab* owner) noexcept {
    DynamicText t;
    t.ext_.p = p;
    t.ext_.n = n;
    t.owner_ = reinterpret_cast<std::uintptr_t>(owner) | kBorrowed;
    return t;
  }
  DynamicText(const DynamicText& o) noexcept : owner_(o.owner_ & ~kBorrowed) {
    std::memcpy(in_, o.in_, sizeof in_);
    if (owner_) slab()->Ref();
  }
// Inlined into Dynamic's moves, this reads a union member that is live only under the kind's
// tag; GCC cannot see the tag and warns about the other kinds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  DynamicText(DynamicText&& o) noexcept : owner_(o.owner_) {
    std::memcpy(in_, o.in_, sizeof in_);
    o.owner_ = 0;
    o.in_[kInline] = 0;
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  DynamicText& operator=(const DynamicText& o) noexcept {
    DynamicText t(o);
    swap(t);
    return *this;
  }
  DynamicText& operator=(DynamicText&& o) noexcept {
    DynamicText t(std::move(o));
    swap(t);
    return *this;
  }
  ~DynamicText() {
    if (owner_ && !(owner_ & kBorrowed)) slab()->Unref();
  }
  void swap(DynamicText& o) noexcept {
    char t[sizeof in_];
    std::memcpy(t, in_, sizeof in_);
    std::memcpy(in_, o.in_, sizeof in_);
    std::memcpy(o.in_, t, sizeof in_);
    std::swap(owner_, o.owner_);
  }
  // Takes a reference of its own when the text borrows its slab.
  void Own() noexcept {
    if (owner_ & kBorrowed) {
      owner_ &= ~kBorrowed;
      slab()->Ref();
    }
  }
  // Whether destroying the text does nothing (inline, or borrowing its slab).
  bool holds_nothing() const noexcept { return owner_ == 0 || (owner_ & kBorrowed) != 0; }

  std::string_view view() const noexcept {
    if (owner_) return {ext_.p, ext_.n};
    return {in_, static_cast<std::size_t>(static_cast<unsigned char>(in_[kInline]))};
  }
  operator std::string_view() const noexcept { return view(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return view().empty(); }
  // The slab that holds the bytes, or nullptr for an inline text.
  const DynamicSlab* owner() const noexcept { return slab(); }
  // Whether two inline texts are equal: the length byte and the bytes it covers, compared as
  // two words (the bytes past the length may hold anything).
  bool SameInline(const DynamicText& o) const noexcept {
    std::uint64_t a[2], b[2];
    std::memcpy(a, in_, 16);
    std::memcpy(b, o.in_, 16);
    const unsigned len = static_cast<unsigned char>(in_[kInline]);
    if (len != static_cast<unsigned char>(o.in_[kInline])) return false;
    auto low = [](unsigned n) {
      return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    };
    if (((a[0] ^ b[0]) & low(len)) != 0) return false;  // little-endian hosts
    return len <= 8 || ((a[1] ^ b[1]) & low(len - 8)) == 0;
  }

  friend bool operator==(const DynamicText& a, const DynamicText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const DynamicText& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const DynamicText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const DynamicText& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend auto operator<=>(const DynamicText& a, const DynamicText& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  static constexpr std::uintptr_t kBorrowed = 1;  // slabs are at least 8-byte aligned
  const DynamicSlab* slab() const noexcept {
    return reinterpret_cast<const DynamicSlab*>(owner_ & ~kBorrowed);
  }
  struct External {
    const char* p;
    std::size_t n;
  };
  union {
    External ext_;
    char in_[kInline + 1];  // the last byte holds the inline length
  };
  std::uintptr_t owner_;  // the slab's address, with kBorrowed set when it holds no reference
};

// The element storage of dynamic arrays and objects: a vector with the operations their users
// need. Its elements live in a heap buffer of its own, or, when a decoder made it, in the
// decode's slab. Copies always own a heap buffer; growing past slab storage moves the elements to
// the heap. Elements stay where they are until the vector grows, as in a vector.
//
// A decoder builds a whole tree in one slab without a reference per node: the root's vector
// holds one reference, and the nodes below it borrow theirs (texts and vectors alike). A vector
// whose elements need no destruction at all is "whole", and destroying it does not visit them,
// so a decoded tree goes by dropping its root's reference. Before any element is handed out for
// change (non-const access), the elements concerned take references of their own and the vector
// stops being whole, so nothing moved or assigned out of a tree can outlive its slab.
template <typename T>
class DynamicVector {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  DynamicVector() noexcept = default;
  DynamicVector(std::initializer_list<T> items);
  DynamicVector(const DynamicVector& o);
  DynamicVector(DynamicVector&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_), slab_(o.slab_) {
    o.p_ = nullptr;
    o.n_ = o.cap_ = 0;
    o.slab_ = 0;
  }
  DynamicVector& operator=(const DynamicVector& o) {
    if (this != &o) {
      DynamicVector t(o);
      swap(t);
    }
    return *this;
  }
  DynamicVector& operator=(DynamicVector&& o) noexcept {
    DynamicVector t(std::move(o));
    swap(t);
    return *this;
  }
  // Moved-from and empty vectors, which decoders and containers drop often, cost no call.
  ~DynamicVector() {
    if (p_ != nullptr || slab_ != 0) release();
  }

  // An empty vector with room for n elements in storage at `at` (suitably aligned, n elements
  // long), owned by slab, of which the vector takes a reference.
  static DynamicVector InSlab(const DynamicSlab* slab, void* at, std::size_t n) noexcept {
    slab->Ref();
    return make(slab, at, n, 0);
  }
  // The same without a reference: the vector borrows slab, which something else keeps alive
  // (Own takes a reference), and its elements may borrow slab too.
  static DynamicVector Borrowed(const DynamicSlab* slab, void* at, std::size_t n) noexcept {
    return make(slab, at, n, kBorrowed | kLending);
  }
  // A finished vector of the n elements already constructed at `at` in slab storage, none of
  // which needs destruction (numbers, say): borrowed as by Borrowed, and whole from the start.
  static DynamicVector BorrowedWhole(const DynamicSlab* slab, void* at, std::size_t n) noexcept {
    DynamicVector v = make(slab, at, n, kBorrowed | kLending | kWhole);
    v.n_ = static_cast<std::uint32_t>(n);
    return v;
  }
  // The same for n placed elements that may need destruction: borrowed, and not whole until
  // Seal (or DynamicObject::Adopt) finds that none does.
  static DynamicVector BorrowedPlaced(const DynamicSlab* slab, void* at, std::size_t n) noexcept {
    DynamicVector v = make(slab, at, n, kBorrowed | kLending);
    v.n_ = static_cast<std::uint32_t>(n);
    return v;
  }
  // Notes that no element needs destruction, when that is so (a finished decoded container).
  void Seal() noexcept;
  // Takes a reference of its own when the vector borrows its slab.
  void Own() noexcept {
    if (slab_ & kBorrowed) {
      slab_ &= ~kBorrowed;
      slab()->Ref();
    }
  }
  // Whether destroying the vector does nothing: empty without storage, or borrowed and whole.
  bool holds_nothing() const noexcept {
    return (slab_ == 0 && p_ == nullptr) || (slab_ & (kBorrowed | kWhole)) == (kBorrowed | kWhole);
  }

  void swap(DynamicVector& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    std::swap(cap_, o.cap_);
    std::swap(slab_, o.slab_);
  }

  std::size_t size() const noexcept { return n_; }
  bool empty() const noexcept { return n_ == 0; }
  std::size_t capacity() const noexcept { return cap_; }
  T* data() noexcept {
    touch();
    return p_;
  }
  const T* data() const noexcept { return p_; }
  T* begin() noexcept {
    touch();
    return p_;
  }
  T* end() noexcept {
    touch();
    return p_ + n_;
  }
  const T* begin() const noexcept { return p_; }
  const T* end() const noexcept { return p_ + n_; }
  T& operator[](std::size_t k) noexcept {
    ownAt(k);
    return p_[k];
  }
  const T& operator[](std::size_t k) const noexcept { return p_[k]; }
  T& front() noexcept { return (*this)[0]; }
  const T& front() const noexcept { return *p_; }
  T& back() noexcept { return (*this)[n_ - 1]; }
  const T& back() const noexcept { return p_[n_ - 1]; }
  // The slab that holds the elements, or nullptr for a heap buffer.
  const DynamicSlab* slab() const noexcept {
    return reinterpret_cast<const DynamicSlab*>(slab_ & ~kFlags);
  }

  void reserve(std::size_t n) {
    if (n > cap_) moveTo(n);
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <typename... A>
  T& emplace_back(A&&... args);
  void pop_back() noexcept { p_[--n_].~T(); }
  void resize(std::size_t n);
  void clear() noexcept {
    while (n_ > 0) p_[--n_].~T();
  }

  template <typename U>
  friend bool operator==(const DynamicVector<U>& a, const DynamicVector<U>& b);

 private:
  friend class DynamicObject;
  // Drops the count to n after the elements past n were moved out or destroyed in place.
  void setSize(std::size_t n) noexcept { n_ = static_cast<std::uint32_t>(n); }
  void markWhole() noexcept {
    if (slab_) slab_ |= kWhole;
  }
  // Flags in the low bits of slab_ (slabs are at least 8-byte aligned), meaningful with slab
  // storage: the vector holds no reference; no element needs destruction; elements may borrow.
  static constexpr std::uintptr_t kBorrowed = 1, kWhole = 2, kLending = 4, kFlags = 7;
  static DynamicVector make(const DynamicSlab* slab, void* at, std::size_t n,
                            std::uintptr_t flags) noexcept {
    DynamicVector v;
    v.p_ = static_cast<T*>(at);
    v.cap_ = static_cast<std::uint32_t>(n);
    v.slab_ = reinterpret_cast<std::uintptr_t>(slab) | flags;
    return v;
  }
  // Before handing out every element for change: they own their references.
  void touch() noexcept {
    if (slab_ & (kWhole | kLending)) touchAll();
  }
  void touchAll() noexcept;
  // Before handing out element k for change.
  void ownAt(std::size_t k) noexcept;
  // Moves the elements to a heap buffer of n elements (n >= size()).
  void moveTo(std::size_t n);
  std::size_t grown() const;
  void release() noexcept;

  T* p_ = nullptr;
  std::uint32_t n_ = 0;
  std::uint32_t cap_ = 0;
  std::uintptr_t slab_ = 0;  // the slab's address and flags, or 0 for heap storage
};

using DynamicArray = DynamicVector<Dynamic>;
using DynamicMember = std::pair<DynamicText, Dynamic>;
using DynamicMembers = DynamicVector<DynamicMember>;

// An object of dynamic values whose members keep their insertion order; setting an existing
// name replaces its value in place. Objects of many members keep a hash index of their names,
// so that building and searching them stays linear in the member count.
class DynamicObject {
 public:
  using Member = DynamicMember;

  DynamicObject() = default;
  DynamicObject(std::initializer_list<Member> members);
  DynamicObject(const DynamicObject& o);
  DynamicObject(DynamicObject&& o) noexcept;
  DynamicObject& operator=(const DynamicObject& o);
  DynamicObject& operator=(DynamicObject&& o) noexcept;
  ~DynamicObject() = default;

  std::size_t size() const;
  bool empty() const;
  // The value under name, or nullptr.
  const Dynamic* Get(std::string_view name) const;
  Dynamic* Get(std::string_view name);
  // Sets name to value (replacing an earlier value) and returns the stored value.
  Dynamic& Set(DynamicText&& name, Dynamic&& value);
  Dynamic& Set(const DynamicText& name, const Dynamic& value);
  // The value under name, inserting null when absent.
  Dynamic& operator[](std::string_view name);
  // The same for a shared text: an inserted name shares its bytes.
  Dynamic& Slot(const DynamicText& name);
  void clear();
  // Makes room for n members in all.
  void reserve(std::size_t n);

  // An object of the members in their order, as a decoder collected them (a repeated name keeps
  // its first place and its last value); slab storage stays where it is.
  // An object of many members gets its name index in index (IndexWords(n) words, in the same
  // slab as the members) when given, else on the heap.
  static DynamicObject Adopt(DynamicMembers members, std::uint32_t* index = nullptr);
  // The words of the index of an object of n members (0 when it has none).
  static std::size_t IndexWords(std::size_t n) noexcept {
    return n < kIndexFrom ? 0 : (std::size_t{1} << indexLog(n)) + 1;
  }
  // Takes a reference of its own when the members borrow their slab (see DynamicVector).
  void Own() noexcept { members_.Own(); }
  // Whether destroying the object does nothing.
  bool holds_nothing() const noexcept {
    return (!index_ || (index_[0] & kIndexInSlab)) && members_.holds_nothing();
  }

  const DynamicMembers& members() const { return members_; }
  const Member* begin() const { return members_.begin(); }
  const Member* end() const { return members_.end(); }

  friend bool operator==(const DynamicObject&, const DynamicObject&);

 private:
  // Objects below this many members are searched member by member.
  static constexpr std::size_t kIndexFrom = 16;
  static constexpr std::size_t kNoSlot = ~std::size_t{0};
  // The position of name, or size() when absent; then *free, when given, receives the index slot
  // where the name belongs (kNoSlot without an index), so that appending hashes no more.
  std::size_t find(std::string_view name, std::size_t* free = nullptr) const;
  std::size_t find(const DynamicText& name, std::size_t* free = nullptr) const;
  Dynamic& append(DynamicText&& name, Dynamic&& value, std::size_t free = kNoSlot);
  template <typename Name>
  Dynamic& findOrNull(const Name& name);
  void indexAll(std::size_t capacity);
  void indexOne(std::size_t position);
  // The member at k, for lookups (no change).
  const Member& at(std::size_t k) const noexcept { return members_[k]; }

  DynamicMembers members_;
  // The index's slot count (a power of two), or 0 without an index.
  std::size_t slots() const noexcept {
    return index_ ? std::size_t{1} << (index_[0] & ~kIndexInSlab) : 0;
  }
  // The base-2 logarithm of the slot count of an index for n members.
  static std::uint32_t indexLog(std::size_t n) noexcept {
    std::uint32_t log = 5;
    while ((std::size_t{1} << log) < 2 * n) ++log;
    return log;
  }
  // Moves an index kept in the members' slab to the heap, before the members may leave the slab.
  void ownIndex();
  // Set in the index's first word when it lives in the members' slab (and is not freed).
  static constexpr std::uint32_t kIndexInSlab = 0x80000000u;
  struct FreeIndex {
    void operator()(std::uint32_t* p) const noexcept {
      if (!(p[0] & kIndexInSlab)) delete[] p;
    }
  };
  // Open addressing over positions + 1 (0 is empty), after one word holding the base-2
  // logarithm of the slot count: the object stays four words, so a Dynamic stays five.
  std::unique_ptr<std::uint32_t[], FreeIndex> index_;
};

class Dynamic {
 public:
  using Array = DynamicArray;
  using Object = DynamicObject;

  // A boxed value: its type and storage (shared between copies of the Dynamic).
  struct Boxed {
    const TypeDesc* type = nullptr;
    std::shared_ptr<void> data;
    friend bool operator==(const Boxed& a, const Boxed& b) {
      return a.type == b.type && a.data == b.data;
    }
  };

  Dynamic() noexcept : i_(0) {}  // null
  Dynamic(std::nullptr_t) noexcept : i_(0) {}
  Dynamic(bool b) noexcept : tag_(Tag::kBool), b_(b) {}
  Dynamic(int i) noexcept : tag_(Tag::kInt), i_(i) {}
  Dynamic(long i) noexcept : tag_(Tag::kInt), i_(i) {}
  Dynamic(long long i) noexcept : tag_(Tag::kInt), i_(i) {}
  Dynamic(unsigned u) noexcept : tag_(Tag::kUint), u_(u) {}
  Dynamic(unsigned long u) noexcept : tag_(Tag::kUint), u_(u) {}
  Dynamic(unsigned long long u) noexcept : tag_(Tag::kUint), u_(u) {}
  Dynamic(double d) noexcept : tag_(Tag::kDouble), d_(d) {}
  Dynamic(const char* s) : tag_(Tag::kString), s_(s) {}
  Dynamic(std::string_view s) : tag_(Tag::kString), s_(s) {}
  Dynamic(std::string s) noexcept : tag_(Tag::kString), s_(std::move(s)) {}
  Dynamic(DynamicText t) noexcept : tag_(Tag::kText), t_(std::move(t)) {}
  Dynamic(Array a) noexcept : tag_(Tag::kArray), a_(std::move(a)) {}
  Dynamic(Object o) noexcept : tag_(Tag::kObject), o_(std::move(o)) {}

  Dynamic(const Dynamic& o) : i_(0) { copyFrom(o); }
  Dynamic(Dynamic&& o) noexcept : i_(0) { moveFrom(std::move(o)); }
  // Assigning a value held inside this one (an element or member) is allowed.
  Dynamic& operator=(const Dynamic& o) {
    if (this != &o) {
      Dynamic t(o);
      destroy();
      moveFrom(std::move(t));
    }
    return *this;
  }
  Dynamic& operator=(Dynamic&& o) noexcept {
    if (this != &o) {
      Dynamic t(std::move(o));
      destroy();
      moveFrom(std::move(t));
    }
    return *this;
  }
  ~Dynamic() { destroy(); }

  // A copy of value boxed with its run-time description.
  template <typename T>
  static Dynamic Box(T value) {
    return Dynamic(Boxed{TypeOf<T>(), std::make_shared<T>(std::move(value))});
  }
  // A boxed value from storage that already holds a value of type t.
  static Dynamic FromBoxed(const TypeDesc* t, std::shared_ptr<void> data);

  bool is_null() const { return tag_ == Tag::kNull; }
  bool is_bool() const { return tag_ == Tag::kBool; }
  bool is_int() const { return tag_ == Tag::kInt; }
  bool is_uint() const { return tag_ == Tag::kUint; }
  bool is_double() const { return tag_ == Tag::kDouble; }
  bool is_string() const { return tag_ == Tag::kString || tag_ == Tag::kText; }
  bool is_array() const { return tag_ == Tag::kArray; }
  bool is_object() const { return tag_ == Tag::kObject; }
  bool is_boxed() const { return tag_ == Tag::kBoxed; }

  // Each accessor throws std::bad_variant_access when the value is of another kind.
  bool as_bool() const { return check(Tag::kBool), b_; }
  std::int64_t as_int() const { return check(Tag::kInt), i_; }
  std::uint64_t as_uint() const { return check(Tag::kUint), u_; }
  double as_double() const { return check(Tag::kDouble), d_; }
  // The text of a string value (owned, or in a slab this value keeps alive); valid while the
  // value is neither changed nor destroyed.
  std::string_view as_string() const {
    if (tag_ == Tag::kText) return t_.view();
    return check(Tag::kString), std::string_view(s_);
  }
  // The text of a string value made from a DynamicText (as decoders make them), or nullptr.
  const DynamicText* slab_text() const { return tag_ == Tag::kText ? &t_ : nullptr; }
  const Array& as_array() const { return check(Tag::kArray), a_; }
  Array& as_array() { return check(Tag::kArray), a_; }
  const Object& as_object() const { return check(Tag::kObject), o_; }
  Object& as_object() { return check(Tag::kObject), o_; }
  const Boxed& as_boxed() const { return check(Tag::kBoxed), x_; }

  // For decoders that build trees whose nodes borrow their slab (see DynamicVector): makes the
  // value hold its own reference (its elements keep borrowing, covered by it), and tells whether
  // destroying it does nothing at all.
  void Own() noexcept {
    switch (tag_) {
      case Tag::kText: t_.Own(); return;
      case Tag::kArray: a_.Own(); return;
      case Tag::kObject: o_.Own(); return;
      default: return;
    }
  }
  bool holds_nothing() const noexcept {
    switch (tag_) {
      case Tag::kText: return t_.holds_nothing();
      case Tag::kArray: return a_.holds_nothing();
      case Tag::kObject: return o_.holds_nothing();
      default: return tag_ <= Tag::kDouble;
    }
  }

  // The held value's type (nullptr for null) and address; what the codecs walk. A slab text
  // reports the type base::DynamicText, which writes itself as a JSON string and as text.
  const TypeDesc* type() const;
  const void* data() const;
  void* mutable_data();

  friend bool operator==(const Dynamic& a, const Dynamic& b);

 private:
  // Kinds up to kDouble are plain scalars: nothing to copy or destroy beyond the bytes.
  enum class Tag : std::uint8_t {
    kNull,
    kBool,
    kInt,
    kUint,
    kDouble,
    kString,
    kArray,
    kObject,
    kBoxed,
    kText,
  };
  explicit Dynamic(Boxed b) noexcept : tag_(Tag::kBoxed), x_(std::move(b)) {}
  void check(Tag t) const {
    if (tag_ != t) wrongKind();
  }
  [[noreturn]] static void wrongKind();
  void copyFrom(const Dynamic& o);
  void moveFrom(Dynamic&& o) noexcept {
    tag_ = o.tag_;
    switch (tag_) {
      case Tag::kNull: return;
      case Tag::kBool: b_ = o.b_; return;
      case Tag::kInt: i_ = o.i_; return;
      case Tag::kUint: u_ = o.u_; return;
      case Tag::kDouble: d_ = o.d_; return;
      // The moved-from text, array or object holds nothing: it becomes null without being
      // destroyed, so that relocated values cost their old place nothing.
      case Tag::kText:
        ::new (&t_) DynamicText(std::move(o.t_));
        o.tag_ = Tag::kNull;
        return;
      case Tag::kArray:
        ::new (&a_) Array(std::move(o.a_));
        o.tag_ = Tag::kNull;
        return;
      case Tag::kObject:
        ::new (&o_) Object(std::move(o.o_));
        o.tag_ = Tag::kNull;
        return;
      default: moveHeld(std::move(o)); return;
    }
  }
  void moveHeld(Dynamic&& o) noexcept;
  void destroy() noexcept {
    if (tag_ > Tag::kDouble) destroyHeld();
    tag_ = Tag::kNull;
  }
  void destroyHeld() noexcept;

  Tag tag_ = Tag::kNull;
  union {
    bool b_;
    std::int64_t i_;
    std::uint64_t u_;
    double d_;
    std::string s_;
    Array a_;
    Object o_;
    Boxed x_;
    DynamicText t_;
  };
};

// Defined here, where Dynamic is complete: the element types need it.
inline void OwnElement(Dynamic& d) noexcept { d.Own(); }
inline void OwnElement(DynamicMember& m) noexcept {
  m.first.Own();
  m.second.Own();
}
inline bool HoldsNothing(const Dynamic& d) noexcept { return d.holds_nothing(); }
inline bool HoldsNothing(const DynamicMember& m) noexcept {
  return m.first.holds_nothing() && m.second.holds_nothing();
}

template <typename T>
template <typename... A>
inline T& DynamicVector<T>::emplace_back(A&&... args) {
  if (n_ == cap_) {
    // The new value is made first: it may be built from an element of this vector.
    T t(std::forward<A>(args)...);
    moveTo(grown());
    ::new (static_cast<void*>(p_ + n_)) T(std::move(t));
  } else {
    ::new (static_cast<void*>(p_ + n_)) T(std::forward<A>(args)...);
  }
  slab_ &= ~kWhole;
  return p_[n_++];
}
template <typename T>
inline void DynamicVector<T>::release() noexcept {
  if (!(slab_ & kWhole)) clear();
  if (slab_) {
    if (!(slab_ & kBorrowed)) slab()->Unref();
  } else if (p_) {
    ::operator delete(static_cast<void*>(p_));
  }
}
template <typename T>
inline void DynamicVector<T>::ownAt(std::size_t k) noexcept {
  if (slab_ & (kWhole | kLending)) {
    if (slab_ & kLending) OwnElement(p_[k]);
    slab_ &= ~kWhole;
  }
}
template <typename T>
inline void DynamicVector<T>::touchAll() noexcept {
  if (slab_ & kLending) {
    for (std::uint32_t k = 0; k < n_; ++k) OwnElement(p_[k]);
  }
  slab_ &= ~(kWhole | kLending);
}
template <typename T>
inline void DynamicVector<T>::Seal() noexcept {
  for (std::uint32_t k = 0; k < n_; ++k) {
    if (!HoldsNothing(p_[k])) return;
  }
  if (slab_) slab_ |= kWhole;
}

inline std::size_t DynamicObject::size() const { return members_.size(); }
inline bool DynamicObject::empty() const { return members_.empty(); }
inline DynamicObject::DynamicObject(DynamicObject&& o) noexcept
    : members_(std::move(o.members_)), index_(std::move(o.index_)) {}
inline DynamicObject& DynamicObject::operator=(DynamicObject&& o) noexcept {
  if (this != &o) {
    members_ = std::move(o.members_);
    index_ = std::move(o.index_);
    o.members_.clear();
  }
  return *this;
}
inline Dynamic& DynamicObject::Set(const DynamicText& name, const Dynamic& value) {
  return Set(DynamicText(name), Dynamic(value));
}

const TypeDesc* BaseDescribe(TypeTag<Dynamic>);
inline std::string BaseTypeName(TypeTag<Dynamic>) { return "base::Dynamic"; }
const TypeDesc* BaseDescribe(TypeTag<DynamicObject>);
const TypeDesc* BaseDescribe(TypeTag<DynamicArray>);
inline std::string BaseTypeName(TypeTag<DynamicArray>) { return "base::DynamicArray"; }
const TypeDesc* BaseDescribe(TypeTag<DynamicText>);
inline std::string BaseTypeName(TypeTag<DynamicText>) { return "base::DynamicText"; }
inline std::string BaseTypeName(TypeTag<DynamicObject>) { return "base::DynamicObject"; }

extern template class DynamicVector<Dynamic>;
extern template class DynamicVector<DynamicMember>;

}  // namespace base
