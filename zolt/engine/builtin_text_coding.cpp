// TextEncoder and TextDecoder, for UTF-8 only. Encoding writes an engine string's UTF-8 into a
// Uint8Array; decoding reads a buffer's bytes in place and follows the UTF-8 decoder of the
// Encoding standard, with its byte order mark and streaming rules. Long inputs are walked in
// slices of 1 MiB with an interrupt poll between slices.
#include "zolt/engine/builtin_text_coding.h"

#include <cstring>
#include <string>

#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/builtin_string.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/memory.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/string.h"
#include "zolt/object/typed_array.h"

namespace zolt::engine {

using object::Object;

namespace {

inline constexpr std::uint8_t kPayloadTextEncoder = 52;
inline constexpr std::uint8_t kPayloadTextDecoder = 53;
// Units or bytes between interrupt polls.
constexpr std::int64_t kTextSlice = 1048576;
constexpr std::uint8_t kAttrMember =
    object::AttrWritable | object::AttrEnumerable | object::AttrConfigurable;
constexpr std::uint8_t kAttrGetterMember = object::AttrEnumerable | object::AttrConfigurable;

// The state of one TextDecoder.
struct TextDecoderCell : gc::Cell {
  static const gc::CellKind kKind;
  bool fatal = false;
  bool ignoreBOM = false;
  bool doNotFlush = false;  // the previous decode call was streaming
  bool bomSeen = false;     // the start of the stream has been passed
  std::uint8_t needed = 0;  // continuation bytes the pending sequence needs in total
  std::uint8_t seen = 0;    // continuation bytes of it received so far
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  std::int32_t cp = 0;

  void resetUTF8() {
    needed = 0;
    seen = 0;
    cp = 0;
    lower = 0x80;
    upper = 0xBF;
  }
};

// A TextEncoder has no state; the cell only marks the object as one.
struct TextEncoderCell : gc::Cell {
  static const gc::CellKind kKind;
};

}  // namespace

const gc::CellKind TextDecoderCell::kKind{"engine.TextDecoder", nullptr, nullptr,
                                          sizeof(TextDecoderCell), gc::Category::kOther};
const gc::CellKind TextEncoderCell::kKind{"engine.TextEncoder", nullptr, nullptr,
                                          sizeof(TextEncoderCell), gc::Category::kOther};

namespace {

base::Error textTypeError(RealmState& rs, std::string_view msg) {
  return TypeError(*rs.realm, msg);
}

base::Error textReceiverError(RealmState& rs, std::string_view method, Value self) {
  return textTypeError(rs, std::string("Method ") + std::string(method) +
                               " called on incompatible receiver " + DisplayString(self));
}

bool textIs(Value self, std::uint8_t pkind) {
  Object* o = asObject(self);
  return o != nullptr && o->pkind == pkind;
}

TextDecoderCell* decoderOf(Value self) {
  return static_cast<TextDecoderCell*>(object::PayloadOf(asObject(self)));
}

void textEnsureInstalled(RealmState& rs) {
  static const int kIndex = lateIndex("TextEncoder");
  ensureColdGlobal(rs, kIndex);
}

// ---- encoding ----

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The UTF-8 byte count of a flat string, lone surrogates counted as U+FFFD.
base::Result<std::int64_t> utf8Length(RealmState& rs, const object::FlatView& v) {
  if (v.ascii()) return std::int64_t{v.n};
  std::int64_t total = 0;
  std::int64_t nextPoll = kTextSlice;
  for (std::int64_t i = 0; i < v.n; i++) {
    if (i >= nextPoll) {
      if (interruptPending(rs)) return std::unexpected(interruptError(rs));
      nextPoll = i + kTextSlice;
    }
    const char16_t u = v.units[i];
    if (u <= 0x7F) {
      total += 1;
    } else if (u <= 0x7FF) {
      total += 2;
    } else if (isHigh(u) && i + 1 < v.n && isLow(v.units[i + 1])) {
      total += 4;
      i++;
    } else {
      total += 3;
    }
  }
  return total;
}

struct EncodeResult {
  std::int64_t read = 0;
  std::int64_t written = 0;
};

// Writes as many whole characters as fit into dst.
base::Result<EncodeResult> encodeUTF8(RealmState& rs, std::uint8_t* dst, std::int64_t cap,
                                      const object::FlatView& v) {
  EncodeResult r;
  if (v.ascii()) {
    const std::int64_t n = std::min<std::int64_t>(cap, v.n);
    for (std::int64_t k = 0; k < n; k += kTextSlice) {
      if (k > 0 && interruptPending(rs)) return std::unexpected(interruptError(rs));
      const std::int64_t m = std::min(kTextSlice, n - k);
      std::memcpy(dst + k, v.bytes + k, static_cast<std::size_t>(m));
    }
    r.read = r.written = n;
    return r;
  }
  std::int64_t i = 0;
  std::int64_t w = 0;
  std::int64_t nextPoll = kTextSlice;
  while (i < v.n) {
    if (i >= nextPoll) {
      if (interruptPending(rs)) return std::unexpected(interruptError(rs));
      nextPoll = i + kTextSlice;
    }
    const char16_t u = v.units[i];
    if (u <= 0x7F) {
      if (w + 1 > cap) break;
      dst[w++] = static_cast<std::uint8_t>(u);
      i++;
    } else if (u <= 0x7FF) {
      if (w + 2 > cap) break;
      dst[w++] = static_cast<std::uint8_t>(0xC0 | (u >> 6));
      dst[w++] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
      i++;
    } else if (isHigh(u) && i + 1 < v.n && isLow(v.units[i + 1])) {
      if (w + 4 > cap) break;
      const std::uint32_t c = 0x10000 + ((std::uint32_t{u} - 0xD800) << 10) +
                              (std::uint32_t{v.units[i + 1]} - 0xDC00);
      dst[w++] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
      dst[w++] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
      dst[w++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      dst[w++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      i += 2;
    } else {
      if (w + 3 > cap) break;
      const std::uint32_t c = (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u;
      dst[w++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
      dst[w++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      dst[w++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      i++;
    }
  }
  r.read = i;
  r.written = w;
  return r;
}

base::Result<String*> textArgString(RealmState& rs, Value v) {
  if (object::IsUndefined(v)) return object::EmptyString();
  return object::ToString(*rs.obj, v);
}

base::Result<Value> textEncoderEncode(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!textIs(self, kPayloadTextEncoder)) {
    return std::unexpected(textReceiverError(rs, "TextEncoder.prototype.encode", self));
  }
  auto str = textArgString(rs, object::Arg(args, 0));
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  auto n = utf8Length(rs, s.Get()->Flat());
  if (!n) return std::unexpected(n.error());
  ensureBinary(rs);
  auto ta = allocTypedArray(rs, typedArrayProto(rs, object::ElemUint8), object::ElemUint8, *n);
  if (!ta) return std::unexpected(ta.error());
  gc::Rooted<Value> out(rs.heap, object::ObjectValue(*ta));
  const BufferBytes b = BufferData(out.Get());
  auto r = encodeUTF8(rs, b.bytes.data(), static_cast<std::int64_t>(b.bytes.size()),
                      s.Get()->Flat());
  if (!r) return std::unexpected(r.error());
  return out.Get();
}

base::Result<Value> textEncoderEncodeInto(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  constexpr std::string_view kName = "TextEncoder.prototype.encodeInto";
  if (!textIs(self, kPayloadTextEncoder)) {
    return std::unexpected(textReceiverError(rs, kName, self));
  }
  if (args.size() < 2) {
    return std::unexpected(textTypeError(rs, std::string(kName) + " requires 2 arguments, but only " +
                                                 std::to_string(args.size()) + " present"));
  }
  auto str = object::ToString(*rs.obj, args[0]);
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  Object* dst = asObject(args[1]);
  object::ViewRecord* view = dst != nullptr ? object::typedArrayOf(dst) : nullptr;
  if (view == nullptr || view->kind != object::ElemUint8) {
    return std::unexpected(
        textTypeError(rs, std::string(kName) + ": the destination is not a Uint8Array"));
  }
  const BufferBytes b = BufferData(args[1]);
  auto r = encodeUTF8(rs, b.bytes.data(), static_cast<std::int64_t>(b.bytes.size()),
                      s.Get()->Flat());
  if (!r) return std::unexpected(r.error());
  object::Realm& orealm = *rs.obj;
  Object* res = orealm.NewObjectCap(2);
  gc::Rooted<Value> keep(rs.heap, object::ObjectValue(res));
  (void)res->CreateDataProperty(orealm, builtinKey("read"),
                                object::IntValue(r->read));
  (void)res->CreateDataProperty(orealm, builtinKey("written"),
                                object::IntValue(r->written));
  return keep.Get();
}

base::Result<Value> textEncoderEncoding(Realm& realm, Value self, std::span<const Value>) {
  if (!textIs(self, kPayloadTextEncoder)) {
    return std::unexpected(
        textReceiverError(realm.state(), "TextEncoder.prototype.encoding", self));
  }
  return object::StringValue(builtinAtom("utf-8"));
}

base::Result<Value> textEncoderConstruct(Realm& realm, std::span<const Value>, Value newTarget) {
  RealmState& rs = realm.state();
  textEnsureInstalled(rs);
  const Value v = ordinaryCreateFromConstructor(
      rs, newTarget, &RealmState::Intrinsics::TextEncoderPrototype, object::ClassObject);
  if (IsAbrupt(v)) return std::unexpected(rs.takeError());
  gc::Rooted<Value> keep(rs.heap, v);
  auto* d = gc::ConstructCell<TextEncoderCell>(
      object::allocObjectCell(rs.heap, TextEncoderCell::kKind, sizeof(TextEncoderCell)));
  object::SetPayloadCell(asObject(keep.Get()), kPayloadTextEncoder, d);
  return keep.Get();
}

// ---- decoding ----

bool isTextSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool isUTF8Label(const object::FlatView& v) {
  if (!v.ascii()) return false;
  std::string_view s = v.ascii_bytes();
  while (!s.empty() && isTextSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTextSpace(s.back())) s.remove_suffix(1);
  std::string lower(s);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "unicode-1-1-utf-8" || lower == "unicode11utf8" || lower == "unicode20utf8" ||
         lower == "utf-8" || lower == "utf8" || lower == "x-unicode20utf8";
}

// The dictionary of an options argument: null for undefined or null.
base::Result<Value> textDictionary(RealmState& rs, Value v, std::string_view type) {
  if (object::IsUndefined(v) || object::IsNull(v)) return object::Null();
  if (!object::IsObject(v)) {
    return std::unexpected(textTypeError(
        rs, "The provided value is not of type '" + std::string(type) + "'"));
  }
  return v;
}

base::Result<bool> textBoolMember(RealmState& rs, Value dict, std::string_view name) {
  if (object::IsNull(dict)) return false;
  auto v = object::GetV(*rs.obj, dict, builtinKey(name));
  if (!v) return std::unexpected(v.error());
  return object::ToBoolean(*v);
}

base::Result<Value> textDecoderConstruct(Realm& realm, std::span<const Value> args,
                                         Value newTarget) {
  RealmState& rs = realm.state();
  gc::Rooted<String*> label(rs.heap, nullptr);
  const Value labelArg = object::Arg(args, 0);
  if (!object::IsUndefined(labelArg)) {
    auto s = object::ToString(*rs.obj, labelArg);
    if (!s) return std::unexpected(s.error());
    label.Set(*s);
  }
  auto dict = textDictionary(rs, object::Arg(args, 1), "TextDecoderOptions");
  if (!dict) return std::unexpected(dict.error());
  gc::Rooted<Value> d(rs.heap, *dict);
  auto fatal = textBoolMember(rs, d.Get(), "fatal");
  if (!fatal) return std::unexpected(fatal.error());
  auto ignoreBOM = textBoolMember(rs, d.Get(), "ignoreBOM");
  if (!ignoreBOM) return std::unexpected(ignoreBOM.error());
  textEnsureInstalled(rs);
  const Value v = ordinaryCreateFromConstructor(
      rs, newTarget, &RealmState::Intrinsics::TextDecoderPrototype, object::ClassObject);
  if (IsAbrupt(v)) return std::unexpected(rs.takeError());
  gc::Rooted<Value> keep(rs.heap, v);
  if (label.Get() != nullptr) {
    const object::FlatView lv = label.Get()->Flat();
    if (!isUTF8Label(lv)) {
      const std::string text =
          lv.ascii() ? std::string(lv.ascii_bytes()) : object::utf16ToHostString(lv.utf16());
      return std::unexpected(
          RangeError(realm, "The \"" + text + "\" encoding is not supported"));
    }
  }
  auto* cell = gc::ConstructCell<TextDecoderCell>(
      object::allocObjectCell(rs.heap, TextDecoderCell::kKind, sizeof(TextDecoderCell)));
  cell->fatal = *fatal;
  cell->ignoreBOM = *ignoreBOM;
  object::SetPayloadCell(asObject(keep.Get()), kPayloadTextDecoder, cell);
  return keep.Get();
}

// One complete, well-formed multi-byte sequence at p (lead byte >= 0x80): its code point and
// length, or length 0.
int wellFormedAt(const std::uint8_t* p, std::int64_t avail, std::uint32_t& cp) {
  const std::uint8_t b = p[0];
  auto cont = [&](std::int64_t k, std::uint8_t lo, std::uint8_t hi) {
    return k < avail && p[k] >= lo && p[k] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) {
    if (!cont(1, 0x80, 0xBF)) return 0;
    cp = ((b & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    const std::uint8_t lo = b == 0xE0 ? 0xA0 : 0x80;
    const std::uint8_t hi = b == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2, 0x80, 0xBF)) return 0;
    cp = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const std::uint8_t lo = b == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t hi = b == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2, 0x80, 0xBF) || !cont(3, 0x80, 0xBF)) return 0;
    cp = ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    return 4;
  }
  return 0;
}

void putCodePoint(std::u16string& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

base::Error decodeInvalid(RealmState& rs) {
  return textTypeError(rs, "The encoded data was not valid for encoding utf-8");
}

base::Result<Value> decodeUTF8(RealmState& rs, TextDecoderCell& d, const std::uint8_t* bytes,
                               std::int64_t n, bool stream) {
  if (!d.doNotFlush) {
    d.bomSeen = false;
    d.resetUTF8();
  }
  d.doNotFlush = stream;
  std::int64_t start = 0;
  std::int64_t prefix = 0;
  bool removed = false;
  if (d.needed == 0) {
    if (!d.ignoreBOM && !d.bomSeen && n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB &&
        bytes[2] == 0xBF) {
      start = 3;
      removed = true;
    }
    std::int64_t i = start;
    while (i < n) {
      const std::int64_t end = std::min(n, i + kTextSlice);
      while (i + 8 <= end) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        if ((w & 0x8080808080808080ull) != 0) break;
        i += 8;
      }
      while (i < end && bytes[i] < 0x80) i++;
      if (i < end) break;
      if (i < n && interruptPending(rs)) return std::unexpected(interruptError(rs));
    }
    prefix = i - start;
    if (prefix > object::kMaxStringLength) return std::unexpected(invalidStringLength(rs));
    if (i == n) {
      // Past the memory budget the copy is refused as an over-long string, before it is made.
      if (largeOverBudget(rs, prefix)) return std::unexpected(invalidStringLength(rs));
      if (removed || n > 0) d.bomSeen = true;
      if (prefix == 0) return object::StringValue(object::EmptyString());
      return object::StringValue(object::asciiString(
          rs.heap, std::string_view(reinterpret_cast<const char*>(bytes + start),
                                    static_cast<std::size_t>(prefix))));
    }
  }
  // The result is never longer than the input plus a pending sequence's replacement; anything
  // past the longest string fails before the scratch grows further.
  const std::int64_t h = std::min<std::int64_t>(n - start, object::kMaxStringLength + std::int64_t{1});
  // The scratch is charged to the heap before it is taken, and credited once the result exists.
  const std::int64_t charge = 2 * (h + 4);
  // Sized for the worst case, so checked against the budget before it is charged or taken.
  if (largeOverBudget(rs, charge)) return std::unexpected(invalidStringLength(rs));
  if (auto st = rs.heap.ChargeExternal(charge); !st) return std::unexpected(st.error());
  struct ScratchCredit {
    gc::Heap& heap;
    std::int64_t bytes;
    ~ScratchCredit() { heap.CreditExternal(bytes); }
  } credit{rs.heap, charge};
  std::u16string out;
  out.reserve(static_cast<std::size_t>(h + 4));
  for (std::int64_t k = 0; k < prefix; k++) out.push_back(bytes[start + k]);
  auto error = [&]() -> bool {
    d.resetUTF8();
    if (d.fatal) return false;
    out.push_back(0xFFFD);
    return true;
  };
  std::int64_t i = start + prefix;
  std::int64_t nextCheck = i + kTextSlice;
  while (i < n) {
    if (i >= nextCheck) {
      if (static_cast<std::int64_t>(out.size()) > object::kMaxStringLength + std::int64_t{1}) {
        return std::unexpected(invalidStringLength(rs));
      }
      if (interruptPending(rs)) return std::unexpected(interruptError(rs));
      nextCheck = i + kTextSlice;
    }
    const std::uint8_t b = bytes[i];
    if (d.needed == 0) {
      if (b < 0x80) {
        out.push_back(b);
        i++;
        continue;
      }
      std::uint32_t cp = 0;
      if (const int len = wellFormedAt(bytes + i, n - i, cp); len > 0) {
        putCodePoint(out, cp);
        i += len;
        continue;
      }
      i++;
      if (b >= 0xC2 && b <= 0xDF) {
        d.needed = 1;
        d.cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        d.needed = 2;
        d.cp = b & 0x0F;
        if (b == 0xE0) d.lower = 0xA0;
        if (b == 0xED) d.upper = 0x9F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        d.needed = 3;
        d.cp = b & 0x07;
        if (b == 0xF0) d.lower = 0x90;
        if (b == 0xF4) d.upper = 0x8F;
      } else if (!error()) {
        return std::unexpected(decodeInvalid(rs));
      }
      continue;
    }
    if (b < d.lower || b > d.upper) {
      // The byte starts something new: it is read again.
      if (!error()) return std::unexpected(decodeInvalid(rs));
      continue;
    }
    d.lower = 0x80;
    d.upper = 0xBF;
    d.cp = (d.cp << 6) | (b & 0x3F);
    d.seen++;
    i++;
    if (d.seen == d.needed) {
      putCodePoint(out, static_cast<std::uint32_t>(d.cp));
      d.resetUTF8();
    }
  }
  if (!stream && d.needed != 0) {
    if (!error()) return std::unexpected(decodeInvalid(rs));
  }
  std::size_t from = 0;
  if ((removed || !out.empty()) && !d.ignoreBOM && !d.bomSeen) {
    d.bomSeen = true;
    if (!removed && !out.empty() && out[0] == 0xFEFF) from = 1;
  }
  const std::u16string_view units = std::u16string_view(out).substr(from);
  if (units.size() > static_cast<std::size_t>(object::kMaxStringLength)) {
    return std::unexpected(invalidStringLength(rs));
  }
  return object::StringValue(object::FromUTF16(rs.heap, units));
}

base::Result<Value> textDecoderDecode(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  constexpr std::string_view kName = "TextDecoder.prototype.decode";
  if (!textIs(self, kPayloadTextDecoder)) {
    return std::unexpected(textReceiverError(rs, kName, self));
  }
  const Value input = object::Arg(args, 0);
  if (!object::IsUndefined(input) && !BufferData(input).ok) {
    return std::unexpected(
        textTypeError(rs, std::string(kName) + ": the input is not an ArrayBuffer or a view of one"));
  }
  gc::Rooted<Value> keepSelf(rs.heap, self);
  gc::Rooted<Value> keepInput(rs.heap, input);
  auto dict = textDictionary(rs, object::Arg(args, 1), "TextDecodeOptions");
  if (!dict) return std::unexpected(dict.error());
  auto stream = textBoolMember(rs, *dict, "stream");
  if (!stream) return std::unexpected(stream.error());
  // The bytes are taken only now: the options' getters may have detached or resized the buffer.
  std::span<std::uint8_t> bytes;
  if (!object::IsUndefined(keepInput.Get())) bytes = BufferData(keepInput.Get()).bytes;
  return decodeUTF8(rs, *decoderOf(keepSelf.Get()), bytes.data(),
                    static_cast<std::int64_t>(bytes.size()), *stream);
}

#define TEXT_DECODER_THIS(name)                                                        \
  if (!textIs(self, kPayloadTextDecoder)) {                                            \
    return std::unexpected(textReceiverError(realm.state(), name, self));              \
  }

base::Result<Value> textDecoderEncoding(Realm& realm, Value self, std::span<const Value>) {
  TEXT_DECODER_THIS("TextDecoder.prototype.encoding");
  return object::StringValue(builtinAtom("utf-8"));
}

base::Result<Value> textDecoderFatal(Realm& realm, Value self, std::span<const Value>) {
  TEXT_DECODER_THIS("TextDecoder.prototype.fatal");
  return object::Bool(decoderOf(self)->fatal);
}

base::Result<Value> textDecoderIgnoreBOM(Realm& realm, Value self, std::span<const Value>) {
  TEXT_DECODER_THIS("TextDecoder.prototype.ignoreBOM");
  return object::Bool(decoderOf(self)->ignoreBOM);
}

#undef TEXT_DECODER_THIS

}  // namespace

void installText(RealmState& rs) {
  ensureBinary(rs);
  Object* encProto = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 5);
  rs.intrinsics.TextEncoderPrototype = object::ObjectValue(encProto);
  Object* enc = newConstructor(rs, "TextEncoder", 0, nullptr, &textEncoderConstruct, encProto);
  static constexpr GetterDef kEncGetters[] = {{"encoding", &textEncoderEncoding}};
  static constexpr BuiltinDef kEncMethods[] = {
      {"encode", &textEncoderEncode, 0},
      {"encodeInto", &textEncoderEncodeInto, 2},
  };
  installGettersAttrs(rs, encProto, kEncGetters, kAttrGetterMember);
  installBuiltinsAttrs(rs, encProto, kEncMethods, kAttrMember);
  installToStringTag(rs, encProto, "TextEncoder");

  Object* decProto = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 6);
  rs.intrinsics.TextDecoderPrototype = object::ObjectValue(decProto);
  Object* dec = newConstructor(rs, "TextDecoder", 0, nullptr, &textDecoderConstruct, decProto);
  static constexpr GetterDef kDecGetters[] = {
      {"encoding", &textDecoderEncoding},
      {"fatal", &textDecoderFatal},
      {"ignoreBOM", &textDecoderIgnoreBOM},
  };
  static constexpr BuiltinDef kDecMethods[] = {{"decode", &textDecoderDecode, 0}};
  installGettersAttrs(rs, decProto, kDecGetters, kAttrGetterMember);
  installBuiltinsAttrs(rs, decProto, kDecMethods, kAttrMember);
  installToStringTag(rs, decProto, "TextDecoder");

  bindGlobal(rs, "TextEncoder", object::ObjectValue(enc));
  bindGlobal(rs, "TextDecoder", object::ObjectValue(dec));
}

}  // namespace zolt::engine
