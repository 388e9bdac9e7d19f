#include "base/dynamic.h"

#include <cstdlib>
#include <cstring>
#include <new>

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
  auto* c = static_cast<Chunk*>(allocOrDie(kLink + size));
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

DynamicSlab::~DynamicSlab() {
  for (Chunk* c = chunks_; c;) {
    Chunk* next = c->next;
    std::free(c);
    c = next;
  }
}

void DynamicSlab::Destroy(DynamicSlab* s) noexcept {
  s->~DynamicSlab();
  std::free(s);
}

DynamicObject::DynamicObject(std::initializer_list<Member> members) {
  for (const Member& m : members) Set(m.first, m.second);
}

const Dynamic* DynamicObject::Get(std::string_view name) const {
  for (const Member& m : members_) {
    if (m.first == name) return &m.second;
  }
  return nullptr;
}

Dynamic* DynamicObject::Get(std::string_view name) {
  return const_cast<Dynamic*>(std::as_const(*this).Get(name));
}

Dynamic& DynamicObject::Set(std::string name, Dynamic value) {
  if (Dynamic* d = Get(name)) {
    *d = std::move(value);
    return *d;
  }
  members_.emplace_back(std::move(name), std::move(value));
  return members_.back().second;
}

Dynamic& DynamicObject::operator[](std::string_view name) {
  if (Dynamic* d = Get(name)) return *d;
  members_.emplace_back(std::string(name), Dynamic());
  return members_.back().second;
}

bool operator==(const DynamicObject& a, const DynamicObject& b) { return a.members_ == b.members_; }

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
    x.key_fn = &TypeOf<std::string>;
    x.elem_fn = &TypeOf<Dynamic>;
    x.ops.len = [](const void* p) { return static_cast<const O*>(p)->size(); };
    x.ops.is_nil = [](const void*) { return false; };
    x.ops.range = [](const void* p, void* ctx, void (*fn)(void*, const void*, const void*)) {
      for (const auto& [k, v] : *static_cast<const O*>(p)) fn(ctx, &k, &v);
    };
    x.ops.store = [](void* p, const void* key) -> void* {
      return &(*static_cast<O*>(p))[*static_cast<const std::string*>(key)];
    };
    x.ops.clear = [](void* p) { static_cast<O*>(p)->clear(); };
    x.ops.is_zero_value = [](const void* p) { return static_cast<const O*>(p)->empty(); };
    return x;
  }();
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
