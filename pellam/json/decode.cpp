#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/errorf.h"
#include "base/utf8.h"
#include "pellam/base64/base64.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/json/cache.h"
#include "pellam/json/decode_internal.h"
#include "pellam/json/errors.h"
#include "pellam/json/json.h"
#include "pellam/json/number.h"
#include "pellam/json/stamp.h"
#include "pellam/json/strings.h"

namespace pellam::json {

using base::ascii::IsDigit;

namespace {

using base::Kind;
using base::TypeDesc;

StateCache<DecodeState>& decodeStates() {
  static auto* c = new StateCache<DecodeState>();
  return *c;
}


// The host kind of an integer plan kind.
base::Kind kindOf(PlanKind k) { return isIntKind(k) ? static_cast<Kind>(k) : Kind::kInvalid; }

// The type with every reference level removed.
const TypeDesc* derefAll(const TypeDesc* t) {
  while (t->kind == Kind::kPointer) t = t->elem();
  return t;
}

base::Error invalidStringUse(std::string_view c, const TypeDesc* t) {
  return base::New("json: invalid use of ,string struct tag, trying to unmarshal " +
                   base::Sprintf("%q", c) + " into " + t->name);
}

// Decodes standard padded base64 into a byte sequence; the sequence is unchanged on error.
base::Error storeBase64(const TypeDesc* t, void* dst, std::string_view text) {
  const auto& enc = base64::StandardPadded;
  std::string buf(enc.DecodedLen(text.size()), '\0');
  base64::DecodeResult r = enc.Decode(buf.data(), text);
  if (r.err) return r.err;
  t->ops.resize(dst, r.n);
  if (r.n > 0) std::memcpy(t->ops.mutable_data(dst), buf.data(), r.n);
  return {};
}

}  // namespace

// ---- entry ----

base::Status UnmarshalValue(std::string_view data, const TypeDesc* t, void* target) {
  std::unique_ptr<DecodeState> d = decodeStates().get();
  base::Status st;
  try {
    st = d->unmarshal(data, t, target);
  } catch (...) {
    d->release();
    decodeStates().put(std::move(d), false);
    throw;
  }
  d->release();
  if (d->keep()) {
    const bool small = d->small();  // read before d is moved into the call
    decodeStates().put(std::move(d), small);
  }
  return st;
}

void DecodeState::start(std::string_view data) {
  s = data;
  i = ci = 0;
  depth = 0;
  open = {};
  longBytes = 0;
  mapDepth = 0;
  checked = false;
  budget = 4 * static_cast<std::int64_t>(data.size()) + 256;
  saved = {};
  path.clear();
  restNext = restLen = restBase = 0;
  restDepth = 0;
  stackLow = 0;
  slabStart(data.size());
}

base::Status DecodeState::unmarshal(std::string_view data, const TypeDesc* t, void* target) {
  if (!t) return std::unexpected(base::Error::Typed(InvalidUnmarshalError{nullptr}));
  if (t->kind != Kind::kPointer || !target) {
    return std::unexpected(base::Error::Typed(InvalidUnmarshalError{t}));
  }
  root = t;
  const DecPlan* plan = rootDecPlan(t);
  const TypeDesc* et = t->elem();
  // An input handed to a reader before (and unchanged since) is known to be valid.
  bool known = false;
  std::uint64_t stampKind = 0;
  if (data.size() >= 64) {
    StampMatch m = inputStamped(data);
    stampKind = m.kind;
    known = m.matched;
  }
  bool useFused = false;
  if (et->hooks.unmarshal_json) {
    stampKind = 0;
    if (!known && !jsonsimd::Validate(data, kMaxDecodeDepth, nullptr)) {
      return std::unexpected(syntaxErrorFor(data));
    }
    known = true;
    useFused = true;
  } else if (!et->hooks.unmarshal_text && et->size <= 4096 && plan->elem->zeroable &&
             et->ops.is_zero_value && et->ops.reset && et->ops.is_zero_value(target)) {
    // A zero target can be reset to zero should the text turn out invalid: decode while
    // validating. (A record with members outside its description never takes this path.)
    useFused = true;
  }
  base::Error err;
  if (useFused) {
    start(data);
    tables.Containers.clear();
    tables.Spans.clear();
    fused = true;
    checked = known;
    bool syntax = false;
    err = run(plan, target, syntax);
    fused = false;
    if (syntax) {
      // Nothing of an invalid text stays stored: the target started zero and ends zero.
      et->ops.reset(target);
      return std::unexpected(syntaxErrorFor(data));
    }
  } else {
    if (!jsonsimd::Validate(data, kMaxDecodeDepth, &tables)) {
      return std::unexpected(syntaxErrorFor(data));
    }
    start(data);
    fused = false;
    checked = true;
    bool syntax = false;
    err = run(plan, target, syntax);
    if (syntax) return std::unexpected(syntaxErrorFor(data));  // cannot happen on valid input
  }
  if (stampKind != 0) noteInput(stampKind, (data.size() - longBytes) * 4 < data.size());
  if (err) return std::unexpected(std::move(err));
  return {};
}

base::Error DecodeState::run(const DecPlan* p, void* dst, bool& syntax) {
  try {
    skipWs();
    if (!p->unm && !p->text && p->elem->kind == PlanKind::kStruct && i < s.size() && s[i] == '{') {
      object(p->elem->st, dst);
    } else {
      pointee(p, dst);
    }
    if (fused) {
      skipWs();
      if (i != s.size()) throw SyntaxAbort{};
    }
    return saved;
  } catch (const SyntaxAbort&) {
    // Only an unvalidated fused walk meets these: validated text cannot break the grammar.
    syntax = true;
    return {};
  } catch (const DecodeAbort& a) {
    if (fused && !checked && !jsonsimd::Validate(s, kMaxDecodeDepth, nullptr)) {
      syntax = true;
      return {};
    }
    return a.err;
  }
}

bool DecodeState::keep() const {
  return tables.Containers.capacity() <= 65536 && tables.Spans.capacity() <= 4096 &&
         scratch.capacity() <= 65536 && stack.capacity() <= 4096 && numbers.capacity() <= 16384 &&
         memberStack.capacity() <= 4096;
}

bool DecodeState::small() const {
  std::size_t bytes = tables.Containers.capacity() * 16 + tables.Spans.capacity() * 12 +
                      scratch.capacity() + stack.capacity() * sizeof(base::Dynamic) +
                      numbers.capacity() * sizeof(double) +
                      memberStack.capacity() * sizeof(base::DynamicObject::Member) +
                      path.capacity() * 8;
  return bytes <= 4096;
}

void DecodeState::release() {
  // Values left on the stacks by an abort borrow the slab: they go first.
  stack.clear();
  numbers.clear();
  memberStack.clear();
  slabFinish();
  s = {};
  saved = {};
  tables.Release();
  path.clear();
  root = nullptr;
}

// ---- errors ----

void DecodeState::typeErrorAt(std::string value, const TypeDesc* t, std::size_t offset,
                              std::size_t pathPos, base::Error cause) {
  if (saved) return;
  UnmarshalTypeError e;
  e.Value = std::move(value);
  e.Type = t;
  e.Offset = static_cast<std::int64_t>(offset);
  e.Field = formatPath(pathTo(s, std::min(pathPos, s.size())), '.', false);
  if (!e.Field.empty() && root && root->elem()->kind == Kind::kStruct) {
    e.Struct = root->elem()->name;
  }
  e.Err = std::move(cause);
  saved = base::Error::Typed(std::move(e));
}

std::pair<std::string, std::size_t> DecodeState::kindAt() {
  unsigned char b = cur();
  if (b == '[') return {"array", i + 1};
  if (b == '{') return {"object", i + 1};
  std::size_t end = literalEnd();
  if (b == '"') return {"string", end};
  if (b == 't' || b == 'f') return {"bool", end};
  if (b == 'n') return {"null", end};
  return {"number", end};
}

void DecodeState::kindError(const TypeDesc* t, base::Error cause) {
  auto [kind, end] = kindAt();
  typeErrorAt(kind, t, end, i, std::move(cause));
  if (s[i] == '[' || s[i] == '{') {
    skip();
  } else {
    i = end;
  }
}

void DecodeState::numberError(std::string value, base::Error cause) {
  if (saved) return;
  UnmarshalTypeError e;
  e.Value = std::move(value);
  e.Type = base::TypeOf<Number>();
  e.Err = std::move(cause);
  saved = base::Error::Typed(std::move(e));
}

// ---- the walk ----

void DecodeState::pointee(const DecPlan* p, void* dst) {
  if (p->unm) {
    callUnmarshaler(p->unm, dst);
    return;
  }
  if (p->text && cur() != 'n') {
    callText(p->text, dst, p->elem->typ);
    return;
  }
  const DecPlan* e = p->elem;
  switch (e->kind) {
    case PlanKind::kDynamic:
      iface(e, dst);
      return;
    case PlanKind::kPointer:
      ptrChain(e, dst);
      return;
    case PlanKind::kStruct:
      if (cur() == '{') {
        object(e->st, dst);
        return;
      }
      break;
    default: break;
  }
  value(e, dst);
}

void DecodeState::value(const DecPlan* p, void* dst) {
  unsigned char b = cur();
  switch (p->kind) {
    case PlanKind::kBool:
      if (b == 't') {
        literal("true");
        *static_cast<bool*>(dst) = true;
        return;
      }
      if (b == 'f') {
        literal("false");
        *static_cast<bool*>(dst) = false;
        return;
      }
      break;
    case PlanKind::kInt8:
    case PlanKind::kInt16:
    case PlanKind::kInt32:
    case PlanKind::kInt64:
    case PlanKind::kUint8:
    case PlanKind::kUint16:
    case PlanKind::kUint32:
    case PlanKind::kUint64:
      if (isNumberStart(b)) {
        intValue(p, dst);
        return;
      }
      break;
    case PlanKind::kFloat32:
    case PlanKind::kFloat64:
      if (isNumberStart(b)) {
        floatValue(p, dst);
        return;
      }
      break;
    case PlanKind::kString:
      if (b == '"') {
        stringInto(dst);
        return;
      }
      break;
    case PlanKind::kNumber:
      if (b == '"') {
        std::size_t start = i;
        std::string_view c = stringBytes();
        if (isValidNumber(c)) {
          static_cast<std::string*>(dst)->assign(c);
        } else {
          numberError("string " + std::string(s.substr(start, i - start)),
                      base::New("invalid syntax"));
        }
        return;
      }
      if (isNumberStart(b)) {
        std::size_t end = numberEnd(i);
        static_cast<std::string*>(dst)->assign(s.substr(i, end - i));
        i = end;
        return;
      }
      break;
    case PlanKind::kBytes:
      if (b == '"') {
        bytesValue(p, dst);
        return;
      }
      if (b == '[') {
        slice(p, dst);
        return;
      }
      break;
    case PlanKind::kSlice:
      if (b == '[') {
        slice(p, dst);
        return;
      }
      break;
    case PlanKind::kRaw:
      rawInto(dst);
      return;
    case PlanKind::kPointer:
      ptrChain(p, dst);
      return;
    case PlanKind::kArray:
      if (b == '[') {
        array(p, dst);
        return;
      }
      break;
    case PlanKind::kMap:
      if (b == '{') {
        mapValue(p, dst);
        return;
      }
      break;
    case PlanKind::kStruct:
      if (b == '{') {
        object(p->st, dst);
        return;
      }
      break;
    case PlanKind::kReader:
      if (p->reader == Reader::kJSON) {
        callUnmarshaler(p->itab, dst);
        return;
      }
      if (b == 'n') {
        value(p->elem, dst);
      } else {
        callText(p->itab, dst, p->typ);
      }
      return;
    case PlanKind::kDynamic:
      iface(p, dst);
      return;
    case PlanKind::kUnsupported:
      break;
  }
  mismatch(p, b, dst);
}

void DecodeState::mismatch(const DecPlan* p, unsigned char b, void* dst) {
  if (b == 'n') {
    nullInto(p, dst);
    return;
  }
  if (p->kind == PlanKind::kNumber) {
    auto [kind, end] = kindAt();
    numberError(kind, {});
    if (b == '[' || b == '{') {
      skip();
    } else {
      i = end;
    }
    return;
  }
  if (b == '[' || b == '{') {
    typeError(b == '[' ? "array" : "object", p->typ, i + 1);
    skip();
    return;
  }
  std::size_t end = literalEnd();
  typeError(b == '"' ? "string" : (b == 't' || b == 'f') ? "bool" : "number", p->typ, end);
  i = end;
}

void DecodeState::nullInto(const DecPlan* p, void* dst) {
  literal("null");
  switch (p->kind) {
    case PlanKind::kBytes:
    case PlanKind::kSlice:
      p->typ->ops.resize(dst, 0);
      return;
    case PlanKind::kPointer:
      p->typ->ops.reset(dst);
      return;
    case PlanKind::kMap:
      p->typ->ops.clear(dst);
      return;
    default: return;
  }
}

void DecodeState::ptrChain(const DecPlan* p, void* slot) {
  if (cur() == 'n') {
    literal("null");
    p->typ->ops.reset(slot);
    return;
  }
  void* target = const_cast<void*>(p->typ->ops.deref(slot));
  if (!target) {
    if (!p->typ->ops.alloc) {
      // A plain address cannot own a new value: report the value as not storable.
      kindError(p->typ, {});
      return;
    }
    target = p->typ->ops.alloc(slot);
  }
  if (p->elem->kind == PlanKind::kDynamic) {
    auto* d = static_cast<base::Dynamic*>(target);
    if (d->is_boxed() && d->as_boxed().type == p->typ &&
        p->typ->ops.deref(d->as_boxed().data.get()) == target) {
      ifaceNoFollow(target);
      return;
    }
  }
  pointee(p, target);
}

void DecodeState::iface(const DecPlan*, void* slot) {
  auto* d = static_cast<base::Dynamic*>(slot);
  if (d->is_boxed()) {
    const TypeDesc* ht = d->as_boxed().type;
    void* held = d->as_boxed().data.get();
    if (ht && ht->kind == Kind::kPointer && ht->ops.deref && held) {
      void* target = const_cast<void*>(ht->ops.deref(held));
      if (target) {
        const DecPlan* rp = rootDecPlan(ht);
        if (cur() != 'n' || rp->elem->kind == PlanKind::kPointer) {
          if (target == slot) {
            ifaceNoFollow(slot);
          } else {
            pointee(rp, target);
          }
          return;
        }
      }
    }
  }
  ifaceNoFollow(slot);
}

void DecodeState::ifaceNoFollow(void* slot) {
  auto* d = static_cast<base::Dynamic*>(slot);
  if (cur() == 'n') {
    literal("null");
    *d = base::Dynamic();
    return;
  }
  *d = anyValue();
}

void DecodeState::intValue(const DecPlan* p, void* dst) {
  IntScan sc = scanInt(s, i);
  if (sc.end < 0) throw SyntaxAbort{};
  std::size_t end = static_cast<std::size_t>(sc.end);
  std::string_view token = s.substr(i, end - i);
  if (!storeScannedInt(sc, token, kindOf(p->kind), dst)) {
    typeError("number " + std::string(token), p->typ, end);
  }
  i = end;
}

void DecodeState::floatValue(const DecPlan* p, void* dst) {
  const int bits = p->kind == PlanKind::kFloat32 ? 32 : 64;
  FloatAt r = floatAt(s, i, bits);
  if (r.syntax) throw SyntaxAbort{};
  double x = 0;
  std::size_t end;
  if (r.ok) {
    x = r.value;
    end = static_cast<std::size_t>(r.end);
  } else {
    end = static_cast<std::size_t>(r.end);
    std::string_view token = s.substr(i, end - i);
    if (!convertScanned(r, token, bits, &x)) {
      typeError("number " + std::string(token), p->typ, end);
      i = end;
      return;
    }
  }
  if (bits == 32) {
    *static_cast<float*>(dst) = static_cast<float>(x);
  } else {
    *static_cast<double*>(dst) = x;
  }
  i = end;
}

void DecodeState::bytesValue(const DecPlan* p, void* dst) {
  std::size_t start = i;
  base::Error err = storeBase64(p->typ, dst, stringBytes());
  if (err) typeErrorAt("string", p->typ, i, start, std::move(err));
}

// ---- a type's own readers ----

void DecodeState::callUnmarshaler(UnmarshalHook hook, void* dst) {
  validateAll();
  std::string_view raw = rawValue();
  if (raw.size() >= 64) {
    stampInput(raw, reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(hook)), notes);
  }
  base::Status st = hook(dst, raw);
  if (!st) save(st.error());
}

void DecodeState::callText(UnmarshalHook hook, void* dst, const TypeDesc* t) {
  if (cur() != '"') {
    kindError(derefAll(t), base::New("JSON value must be string type"));
    return;
  }
  validateAll();
  std::string_view text = stringBytes();
  base::Status st = hook(dst, text);
  if (!st) save(st.error());
}

// ---- records ----

std::string_view DecodeState::key() { return stringBytes(); }

void DecodeState::object(const StructDec* st, void* dst) {
  if (openEmpty(true)) return;
  const auto n = static_cast<std::int32_t>(st->fields.size());
  std::int32_t prev = n;
  std::int32_t expected = st->next[static_cast<std::size_t>(n)].load(std::memory_order_relaxed);
  const char* base = s.data();
  for (;;) {
    if (cur() != '"') throw SyntaxAbort{};
    const std::size_t q = i;
    const std::size_t left = s.size() - q;
    int f = -1;
    bool hit = false;
    if (n > 0) {
      const MemberName& m = st->names[static_cast<std::size_t>(expected)];
      if (m.len != 0) {
        if (m.len <= 16 && left >= 17) {
          std::uint64_t w0, w1;
          std::memcpy(&w0, base + q + 1, 8);
          std::memcpy(&w1, base + q + 9, 8);
          hit = (w0 & m.m[0]) == m.w[0] && (w1 & m.m[1]) == m.w[1];
        } else if (left - 1 >= m.len) {
          hit = std::memcmp(base + q + 1, m.bytes.data(), m.len) == 0;
        }
        if (hit) {
          f = expected;
          i = q + 1 + m.len;
        }
      }
    }
    if (!hit) {
      std::pair<int, int> sh{-1, -1};
      if (left >= 17) sh = findShort(st, s, q);
      if (sh.first >= 0) {
        f = sh.second;
        i = q + 1 + static_cast<std::size_t>(sh.first) + 1;
      } else {
        f = lookup(st, key());
      }
    }
    skipWs();
    expect(':');
    skipWs();
    if (f < 0) {
      skip();
    } else {
      if (f != expected) st->next[static_cast<std::size_t>(prev)].store(f, std::memory_order_relaxed);
      expected = st->next[static_cast<std::size_t>(f)].load(std::memory_order_relaxed);
      prev = f;
      const Field& fd = st->fields[static_cast<std::size_t>(f)];
      void* at = fd.path.empty() ? static_cast<char*>(dst) + fd.offset : embedded(st, fd, dst);
      if (!at) {
        skip();
      } else {
        path.emplace_back(st->id, f);
        field(st, f, at);
        path.pop_back();
      }
    }
    skipWs();
    unsigned char c = cur();
    if (c == ',') {
      ++i;
      skipWs();
      continue;
    }
    if (c == '}') {
      ++i;
      break;
    }
    throw SyntaxAbort{};
  }
  --depth;
}

void DecodeState::field(const StructDec* st, int f, void* at) {
  const Field& fd = st->fields[static_cast<std::size_t>(f)];
  const DecPlan* p = st->plans[static_cast<std::size_t>(f)];
  if (fd.quoted) {
    quotedValue(p, at, fd.typ);
    return;
  }
  unsigned char b = cur();
  if (p->kind == PlanKind::kString && b == '"') {
    stringInto(at);
  } else if (p->kind == PlanKind::kStruct && b == '{') {
    object(p->st, at);
  } else if (p->kind == PlanKind::kSlice && b == '[') {
    slice(p, at);
  } else {
    value(p, at);
  }
}

void* DecodeState::embedded(const StructDec* st, const Field& f, void* base) {
  char* at = static_cast<char*>(base);
  for (const EmbedStep& step : f.path) {
    void* ref = at + step.offset;
    void* target = const_cast<void*>(step.ptr_type->ops.deref(ref));
    if (!target) {
      if (!step.exported || !step.ptr_type->ops.alloc) {
        auto [kind, end] = kindAt();
        (void)end;
        typeErrorAt(kind, st->typ, i, i,
                    base::New("cannot set embedded pointer to unexported struct type"));
        return nullptr;
      }
      target = step.ptr_type->ops.alloc(ref);
    }
    at = static_cast<char*>(target);
  }
  return at + f.offset;
}

// ---- quoted values (the string field option) ----

void DecodeState::quotedValue(const DecPlan* p, void* dst, const TypeDesc* declared) {
  // Types with their own readers ignore the option.
  for (const DecPlan* q = p;; q = q->elem) {
    if (q->kind == PlanKind::kReader) {
      value(p, dst);
      return;
    }
    if (q->kind != PlanKind::kPointer) break;
    if (q->unm || q->text) {
      value(p, dst);
      return;
    }
  }
  unsigned char b = cur();
  if (b == 'n') {
    value(p, dst);
    return;
  }
  const TypeDesc* target = derefAll(declared);
  if (b != '"') {
    auto [kind, end] = kindAt();
    if (target == base::TypeOf<Number>()) {
      numberError(kind, {});
    } else {
      typeErrorAt(kind, target, end, i, {});
    }
    if (b == '[' || b == '{') {
      skip();
    } else {
      i = end;
    }
    return;
  }
  const std::size_t start = i;
  std::string content(stringBytes());
  const std::size_t end = i;
  if (content == "null" && target != base::TypeOf<Number>()) {
    storeQuoted(content, p, dst, end);
    return;
  }
  // Follow references, creating absent targets on the way.
  while (p->kind == PlanKind::kPointer) {
    void* next = const_cast<void*>(p->typ->ops.deref(dst));
    if (!next) {
      if (!p->typ->ops.alloc) {
        typeErrorAt("string", p->typ, end, start, {});
        return;
      }
      next = p->typ->ops.alloc(dst);
    }
    dst = next;
    p = p->elem;
  }
  const TypeDesc* t = p->typ;
  if (isIntKind(p->kind)) {
    bool ok = false;
    std::string_view c = content;
    if (t->IsSigned()) {
      std::string_view digits = c;
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
      ok = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                           [](char ch) { return ch >= '0' && ch <= '9'; });
      if (ok && c[0] == '+') c.remove_prefix(1);
    } else {
      ok = !c.empty() &&
           std::all_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    }
    if (!ok || !storeInt(c, kindOf(p->kind), dst)) {
      typeErrorAt("number " + content, t, end, start, {});
    }
    return;
  }
  switch (p->kind) {
    case PlanKind::kBool:
      if (content == "true" || content == "false") {
        *static_cast<bool*>(dst) = content == "true";
      } else {
        typeErrorAt("string " + std::string(s.substr(start, end - start)), t, end, start,
                    base::New("invalid syntax"));
      }
      return;
    case PlanKind::kFloat32:
    case PlanKind::kFloat64: {
      const int bits = p->kind == PlanKind::kFloat32 ? 32 : 64;
      double x = 0;
      if (!parseFloatText(content, bits, &x) || std::isinf(x)) {
        typeErrorAt("number " + content, t, end, start, {});
        return;
      }
      if (bits == 32) {
        *static_cast<float*>(dst) = static_cast<float>(x);
      } else {
        *static_cast<double*>(dst) = x;
      }
      return;
    }
    case PlanKind::kString: {
      std::string msg = quotedStringError(content);
      if (!msg.empty()) {
        typeErrorAt("string", t, end, start, base::Error::Typed(newSyntaxError(msg, 0)));
        return;
      }
      std::string out;
      unquote(out, std::string_view(content).substr(1, content.size() - 2));
      *static_cast<std::string*>(dst) = std::move(out);
      return;
    }
    case PlanKind::kNumber:
      if (isValidNumber(content)) {
        static_cast<std::string*>(dst)->assign(content);
      } else {
        numberError("string " + std::string(s.substr(start, end - start)),
                    base::New("invalid syntax"));
      }
      return;
    default: storeQuoted(content, p, dst, end); return;
  }
}

void DecodeState::storeQuoted(std::string_view c, const DecPlan* p, void* dst, std::size_t end) {
  auto invalid = [&](bool abort) {
    base::Error e = invalidStringUse(c, p->typ);
    if (abort) throw DecodeAbort{std::move(e)};
    save(std::move(e));
  };
  if (c.empty()) {
    invalid(false);
    return;
  }
  while (p->kind == PlanKind::kPointer) {
    if (c == "null") {
      p->typ->ops.reset(dst);
      return;
    }
    if (c[0] == 'n') {
      invalid(false);
      return;
    }
    void* next = const_cast<void*>(p->typ->ops.deref(dst));
    if (!next) {
      if (!p->typ->ops.alloc) {
        invalid(false);
        return;
      }
      next = p->typ->ops.alloc(dst);
    }
    dst = next;
    p = p->elem;
  }
  const unsigned char b = static_cast<unsigned char>(c[0]);
  if (b == '"') {
    std::int64_t e = c.size() >= 2 ? jsonsimd::StringEnd(c, 1) : -1;
    if (e != static_cast<std::int64_t>(c.size()) - 1) invalid(true);
    std::string inner;
    unquote(inner, c.substr(1, c.size() - 2));
    if (p->kind == PlanKind::kBytes) {
      if (base::Error err = storeBase64(p->typ, dst, inner)) save(std::move(err));
    } else if (p->kind == PlanKind::kDynamic) {
      *static_cast<base::Dynamic*>(dst) = base::Dynamic(std::move(inner));
    } else {
      typeError("string", p->typ, end);
    }
    return;
  }
  if (isNumberStart(b)) {
    if (p->kind != PlanKind::kDynamic) invalid(true);
    double x = 0;
    if (!parseFloatText(c, 64, &x)) {
      typeError("number " + std::string(c), base::TypeOf<double>(), end + 1);
      return;
    }
    *static_cast<base::Dynamic*>(dst) = base::Dynamic(x);
    return;
  }
  if (b == 't' || b == 'f') {
    if ((c == "true" || c == "false") && p->kind == PlanKind::kDynamic) {
      *static_cast<base::Dynamic*>(dst) = base::Dynamic(c == "true");
    } else {
      invalid(false);
    }
    return;
  }
  if (b == 'n') {
    if (c != "null") {
      invalid(false);
      return;
    }
    switch (p->kind) {
      case PlanKind::kBytes:
      case PlanKind::kSlice:
        p->typ->ops.resize(dst, 0);
        return;
      case PlanKind::kRaw:
        *static_cast<RawMessage*>(dst) = RawMessage();
        return;
      case PlanKind::kDynamic:
        *static_cast<base::Dynamic*>(dst) = base::Dynamic();
        return;
      case PlanKind::kMap:
        p->typ->ops.clear(dst);
        return;
      default: return;
    }
  }
  invalid(true);
}

}  // namespace pellam::json
