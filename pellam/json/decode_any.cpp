// Dynamic values and map targets. Objects become insertion-ordered objects (a repeated key
// replaces the earlier value), arrays sequences allocated once at their final size, strings
// owned texts, numbers 64-bit floats, true and false booleans, and null the empty value.
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <type_traits>

#include "base/utf8.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/json/decode_internal.h"
#include "pellam/json/json.h"
#include "pellam/json/number.h"
#include "pellam/json/stamp.h"
#include "pellam/json/strings.h"

namespace pellam::json {

namespace {

using base::Kind;
using base::TypeDesc;

// Elements pushed on the value stack before the rest of an array is counted ahead.
constexpr std::size_t kCountAfter = 64;
// Maps of raw messages in inputs longer than this read their members in batches of kRawBatch.
constexpr std::size_t kRawBatchFrom = 4096;
constexpr std::size_t kRawBatch = 16;

// Storage for one value of a type known at run time, constructed zero and destroyed on exit.
class Cell {
 public:
  explicit Cell(const TypeDesc* t) : t_(t) {
    void* raw = t->size + t->align <= sizeof(small_) ? static_cast<void*>(small_)
                                                     : (big_ = std::make_unique<unsigned char[]>(
                                                            t->size + t->align))
                                                           .get();
    std::size_t space = t->size + t->align;
    at_ = std::align(t->align, t->size, raw, space);
    t->ops.construct(at_);
  }
  ~Cell() { t_->ops.destroy(at_); }
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  void* get() const { return at_; }

 private:
  const TypeDesc* t_;
  alignas(std::max_align_t) unsigned char small_[128];
  std::unique_ptr<unsigned char[]> big_;
  void* at_ = nullptr;
};

template <typename T>
bool parseWhole(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool storeKeyInt(std::string_view text, const TypeDesc* t, void* dst) {
  if (t->IsSigned()) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (!text.empty() && text[0] == '+') return false;
    std::int64_t v = 0;
    if (!parseWhole(text, v)) return false;
    switch (t->kind) {
      case Kind::kInt8:
        if (v < INT8_MIN || v > INT8_MAX) return false;
        *static_cast<std::int8_t*>(dst) = static_cast<std::int8_t>(v);
        return true;
      case Kind::kInt16:
        if (v < INT16_MIN || v > INT16_MAX) return false;
        *static_cast<std::int16_t*>(dst) = static_cast<std::int16_t>(v);
        return true;
      case Kind::kInt32:
        if (v < INT32_MIN || v > INT32_MAX) return false;
        *static_cast<std::int32_t*>(dst) = static_cast<std::int32_t>(v);
        return true;
      default: *static_cast<std::int64_t*>(dst) = v; return true;
    }
  }
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) return false;
  std::uint64_t v = 0;
  if (!parseWhole(text, v)) return false;
  switch (t->kind) {
    case Kind::kUint8:
      if (v > UINT8_MAX) return false;
      *static_cast<std::uint8_t*>(dst) = static_cast<std::uint8_t>(v);
      return true;
    case Kind::kUint16:
      if (v > UINT16_MAX) return false;
      *static_cast<std::uint16_t*>(dst) = static_cast<std::uint16_t>(v);
      return true;
    case Kind::kUint32:
      if (v > UINT32_MAX) return false;
      *static_cast<std::uint32_t*>(dst) = static_cast<std::uint32_t>(v);
      return true;
    default: *static_cast<std::uint64_t*>(dst) = v; return true;
  }
}

}  // namespace

// ---- dynamic values ----

base::Dynamic DecodeState::anyValue() {
  base::Dynamic d = anyNode();
  d.Own();
  return d;
}

base::Dynamic DecodeState::anyNode() {
  switch (cur()) {
    case '[': return base::Dynamic(arrayAny());
    case '{': return base::Dynamic(objectAny());
    default: return scalarNode();
  }
}

base::Dynamic DecodeState::scalarNode() {
  switch (cur()) {
    case '"':
      return base::Dynamic(stringText(true));
    case 't': literal("true"); return base::Dynamic(true);
    case 'f': literal("false"); return base::Dynamic(false);
    case 'n': literal("null"); return base::Dynamic();
    default: return numberAny();
  }
}

base::Dynamic DecodeState::numberAny() { return base::Dynamic(numberDouble()); }

double DecodeState::numberSlow(const FloatAt& r) {
  if (r.syntax) throw SyntaxAbort{};
  const auto end = static_cast<std::size_t>(r.end);
  std::string_view token = s.substr(i, end - i);
  double x = 0;
  if (!convertScanned(r, token, 64, &x)) {
    typeError("number " + std::string(token), base::TypeOf<double>(), end);
    x = 0;
  }
  i = end;
  return x;
}

// Appends the value at the cursor to v; a number that the fast conversion takes is built in
// place, without a temporary value.
template <typename Vec>
void DecodeState::pushNode(Vec& v) {
  if (isNumberStart(cur())) {
    const FloatAt r = floatAt(s, i, 64);
    if (r.ok) {
      i = static_cast<std::size_t>(r.end);
      v.emplace_back(r.value);
      return;
    }
  }
  if constexpr (std::is_same_v<Vec, NodeStack<base::Dynamic>>) {
    // Any other scalar is made in its place on the stack, which it leaves alone meanwhile: no
    // temporary to copy, whose fresh bytes the copy would wait for.
    if (const unsigned char c = cur(); c != '[' && c != '{') {
      ::new (static_cast<void*>(v.next())) base::Dynamic(scalarNode());
      v.commit();
      return;
    }
  }
  v.push_back(anyNode());
}

// The owned text of the string whose opening quote is at the cursor (a member name or a string
// value): inline when short, else interned or in the decode's slab.
base::DynamicText DecodeState::stringText(bool borrowed) {
  const StringBody b = stringBody();
  if (b.plain()) {
    // A short text is copied as fifteen bytes when that many lie in the input from its start.
    if (b.text.size() <= base::DynamicText::kInline &&
        b.text.data() + base::DynamicText::kInline <= s.data() + s.size()) {
      return base::DynamicText::InlineFrom(b.text.data(), b.text.size());
    }
    if (b.text.size() >= 1024) longBytes += b.text.size();
    return ownText(b.text, borrowed);
  }
  if (b.text.size() >= 1024) longBytes += b.text.size();
  if (b.text.size() >= 1024) return longStringAny(b.text, b.flags, borrowed);
  scratch.clear();
  appendDecoded(scratch, b.text, b.flags);
  return ownText(scratch, borrowed);
}

base::DynamicText DecodeState::keyString(bool borrowed) {
  if (cur() != '"') throw SyntaxAbort{};
  return stringText(borrowed);
}

// Containers are built in the decode's slab at their final size and borrow it, as do their
// elements, so that a decoded tree holds one slab reference in all (its root's). Objects keep
// the first place and the last value of a repeated name.
base::Dynamic::Object DecodeState::objectAny() {
  const std::int64_t n = containerAt(i);
  if (openEmpty(true)) return {};
  if (n > 0) {
    base::DynamicMembers ms = newMembers(static_cast<std::size_t>(n));
    do {
      base::DynamicText k = keyString(true);
      skipWs();
      expect(':');
      skipWs();
      // More members than validation counted cannot happen while the input is unchanged.
      if (ms.size() == static_cast<std::size_t>(n)) throw SyntaxAbort{};
      ms.emplace_back(std::move(k), anyNode());
    } while (more('}'));
    --depth;
    return adoptMembers(std::move(ms));
  }
  // Unknown count: collect the members on the shared member stack first.
  // A member whose value is a scalar is made in its place on the stack: no temporaries to copy,
  // whose fresh bytes the copies would wait for. Until it is counted, its name (which borrows,
  // or is inline) needs no destruction.
  const std::size_t mark = memberStack.size();
  do {
    base::DynamicMember* m = memberStack.next();
    ::new (static_cast<void*>(&m->first)) base::DynamicText(keyString(true));
    skipWs();
    expect(':');
    skipWs();
    const unsigned char c = cur();
    if (c != '[' && c != '{') {
      ::new (static_cast<void*>(&m->second)) base::Dynamic(scalarNode());
      memberStack.commit();
      continue;
    }
    // A container's own members or elements go on the stacks first: its name waits aside.
    base::DynamicText k = std::move(m->first);
    base::Dynamic v = c == '{' ? base::Dynamic(objectAny()) : base::Dynamic(arrayAny());
    memberStack.pushMember(k, v);
  } while (more('}'));
  const std::size_t count = memberStack.size() - mark;
  void* at = nodes(count * sizeof(base::DynamicMember));
  memberStack.moveOut(mark, at);
  --depth;
  return adoptMembers(base::DynamicMembers::BorrowedPlaced(slab, at, count));
}

// The object of collected members, its name index (when it has one) in the slab beside them.
base::Dynamic::Object DecodeState::adoptMembers(base::DynamicMembers ms) {
  const std::size_t words = base::Dynamic::Object::IndexWords(ms.size());
  void* index = words ? nodes((words * sizeof(std::uint32_t) + 7) & ~std::size_t{7}) : nullptr;
  return base::Dynamic::Object::Adopt(std::move(ms), static_cast<std::uint32_t*>(index));
}

base::Dynamic::Array DecodeState::arrayAny() {
  std::int64_t n = containerAt(i);
  if (openEmpty(false)) return {};
  if (n > 0) {
    base::Dynamic::Array out = newArray(static_cast<std::size_t>(n));
    do {
      // More elements than validation counted cannot happen while the input is unchanged.
      if (out.size() == static_cast<std::size_t>(n)) throw SyntaxAbort{};
      pushNode(out);
    } while (more(']'));
    --depth;
    out.Seal();
    return out;
  }
  // Unknown count. A run of numbers is collected as plain doubles: an array of numbers (a
  // coordinate pair, a long vertex list) is then built at its final size without a count ahead
  // or a stack of values.
  const std::size_t mark = stack.size();
  if (isNumberStart(cur())) {
    const std::size_t from = numbers.size();
    for (;;) {
      numbers.push_back(numberDouble());
      if (!more(']')) {
        // Numbers need no destruction: the array is whole as it is made.
        const std::size_t k = numbers.size() - from;
        auto* at = static_cast<base::Dynamic*>(nodes(k * sizeof(base::Dynamic)));
        for (std::size_t j = 0; j < k; ++j)
          ::new (static_cast<void*>(at + j)) base::Dynamic(numbers[from + j]);
        numbers.resize(from);
        --depth;
        return base::Dynamic::Array::BorrowedWhole(slab, at, k);
      }
      if (!isNumberStart(cur())) break;
    }
    // Another kind of element: the numbers so far move to the value stack.
    for (std::size_t j = from; j < numbers.size(); ++j) stack.emplace_back(numbers[j]);
    numbers.resize(from);
  }
  // Past 64 elements on the shared value stack, the rest is counted once.
  for (;;) {
    pushNode(stack);
    if (!more(']')) break;
    if (stack.size() - mark == kCountAfter && !stack[mark].is_array() && !stack[mark].is_object()) {
      // Before validation a large count is believed only when the rest of the text can hold
      // that many elements (a byte and a comma each): the reservation then stays within what
      // a valid text of that length needs, never a multiple of it.
      std::int64_t rest = countFrom(i);
      if (rest > 0 &&
          (!(fused && !checked) ||
           (static_cast<std::size_t>(rest) + kCountAfter) * sizeof(base::Dynamic) <= (1u << 20) ||
           static_cast<std::size_t>(rest) <= (s.size() - i) / 2 + 1)) {
        base::Dynamic::Array out = newArray(kCountAfter + static_cast<std::size_t>(rest));
        for (std::size_t k = mark; k < stack.size(); ++k) out.push_back(std::move(stack.at(k)));
        stack.popTo(mark);
        do {
          pushNode(out);  // past the count (it cannot be short) it moves to the heap
        } while (more(']'));
        --depth;
        out.Seal();
        return out;
      }
    }
  }
  const std::size_t count = stack.size() - mark;
  void* at = nodes(count * sizeof(base::Dynamic));
  stack.moveOut(mark, at);
  --depth;
  base::Dynamic::Array out = base::Dynamic::Array::BorrowedPlaced(slab, at, count);
  out.Seal();
  return out;
}

// ---- maps ----

void DecodeState::mapValue(const DecPlan* p, void* dst) {
  const TypeDesc* t = p->typ;
  if (p->keyKind == Kind::kInvalid) {
    typeError("object", t, i + 1);
    skip();
    return;
  }
  if (p->keyText || p->keyJSON) validateAll();
  containerAt(i);
  if (openEmpty(true)) return;
  ++mapDepth;
  struct Lower {
    int& d;
    ~Lower() { --d; }
  } lower{mapDepth};
  const TypeDesc* kt = p->key;
  const TypeDesc* et = t->elem();
  if (p->mapFast == 3 && s.size() > kRawBatchFrom) {
    rawMembers(p, dst);
    return;
  }
  if (p->mapFast != 0) {
    // Text keys: no conversion, and the common element types stored directly.
    do {
      base::DynamicText k = keyString();
      skipWs();
      expect(':');
      skipWs();
      void* elem = storeText(p, dst, k);
      switch (p->mapFast) {
        case 1: *static_cast<base::Dynamic*>(elem) = anyValue(); break;
        case 2:
          if (cur() == '"') {
            stringInto(elem);
          } else {
            static_cast<std::string*>(elem)->clear();
            value(p->elem, elem);
          }
          break;
        default: rawInto(elem); break;
      }
    } while (more('}'));
    --depth;
    return;
  }
  do {
    if (cur() != '"') throw SyntaxAbort{};
    const std::size_t start = i;
    jsonsimd::ScanResult r = jsonsimd::ScanString(s, i + 1);
    if (r.end < 0) throw SyntaxAbort{};
    i = static_cast<std::size_t>(r.end) + 1;
    std::string_view token = s.substr(start, i - start);
    const std::size_t after = i;
    skipWs();
    expect(':');
    skipWs();
    Cell keyCell(kt);
    if (!mapKey(p, keyCell.get(), token, r.flags, after, start)) {
      skip();
      continue;
    }
    void* elem = t->ops.store(dst, keyCell.get());
    et->ops.reset(elem);
    value(p->elem, elem);
  } while (more('}'));
  --depth;
}

// Raw members of long inputs, read in batches of up to 16 whose copies go to one chunk of the
// decode's slab, sized for the batch when the current one lacks the room.
void DecodeState::rawMembers(const DecPlan* p, void* dst) {
  struct Member {
    base::DynamicText key;
    std::string_view raw;
    bool worthy = false;
  };
  std::array<Member, kRawBatch> batch;
  bool going = true;
  while (going) {
    std::size_t n = 0, total = 0;
    do {
      Member& m = batch[n++];
      m.key = keyString();
      skipWs();
      expect(':');
      skipWs();
      std::tie(m.raw, m.worthy) = rawChecked();
      if (m.raw.size() > base::DynamicText::kInline && m.raw.size() < 1024 &&
          m.raw.size() <= slabChunk) {
        total += m.raw.size();
      }
      going = more('}');
    } while (going && n < kRawBatch);
    if (total > 0 && total <= 4096) reserveSlab(total);
    for (std::size_t k = 0; k < n; ++k) {
      Member& m = batch[k];
      auto* msg = static_cast<RawMessage*>(storeText(p, dst, m.key));
      *msg = RawMessage(ownBytes(m.raw));
      if (m.raw.size() >= 64) stampRaw(msg->bytes(), m.worthy, notes);
    }
  }
  --depth;
}

void* DecodeState::storeText(const DecPlan* p, void* dst, const base::DynamicText& key) {
  if (isTextKey(p->key)) return p->typ->ops.store(dst, &key);
  std::string owned(key.view());
  return p->typ->ops.store(dst, &owned);
}

bool DecodeState::mapKey(const DecPlan* p, void* key, std::string_view token, int flags,
                         std::size_t after, std::size_t start) {
  const TypeDesc* kt = p->key;
  std::string_view body = token.substr(1, token.size() - 2);
  std::string decoded;
  if (p->keyText || p->keyJSON) {
    base::Status st;
    if (p->keyJSON) {
      st = p->keyJSON(key, token);
    } else {
      if (flags != 0) {
        unquote(decoded, body);
        body = decoded;
      }
      st = p->keyText(key, body);
    }
    if (!st) {
      save(st.error());
      return false;
    }
    return true;
  }
  if (flags != 0) {
    appendDecoded(decoded, body, flags);
    body = decoded;
  }
  if ((kt->IsInteger() || kt->IsFloat()) && body == "null") return true;  // the zero key
  if (kt->kind == Kind::kString) {
    static_cast<std::string*>(key)->assign(body);
    return true;
  }
  if (isTextKey(kt)) {
    *static_cast<base::DynamicText*>(key) = ownText(body);
    return true;
  }
  if (kt->IsFloat()) {
    double x = 0;
    const int bits = kt->kind == Kind::kFloat32 ? 32 : 64;
    if (!parseFloatText(body, bits, &x)) {
      typeErrorAt("number " + std::string(body), kt, after, start, {});
      return false;
    }
    if (bits == 32) {
      *static_cast<float*>(key) = static_cast<float>(x);
    } else {
      *static_cast<double*>(key) = x;
    }
    return true;
  }
  if (kt->IsInteger()) {
    if (!storeKeyInt(body, kt, key)) {
      typeErrorAt("number " + std::string(body), kt, after, start, {});
      return false;
    }
    return true;
  }
  typeErrorAt("string", kt, after, start, {});
  return false;
}

}  // namespace pellam::json
