// JSON.parse with the reviver walk, and the parse of host text. One parser reads either bytes
// (an ASCII script string, or host text that is valid UTF-8) or UTF-16 units in place; positions
// in messages are offsets in what it reads (units of a script string, bytes of host text).
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/utf8.h"
#include "zolt/engine/builtin_array.h"
#include "zolt/engine/builtin_json.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/json_host.h"
#include "zolt/engine/json_quote.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy.h"
#include "zolt/object/literal.h"
#include "zolt/object/number_text.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/shape.h"
#include "zolt/object/string.h"
#include "zolt/object/string_internal.h"

namespace zolt::engine {

// Rooted: between parses they are empty, during one they hold the open members and elements.
struct JSONStacks {
  explicit JSONStacks(gc::Heap& heap) : vals(heap), keys(heap) {}
  gc::RootedVector<Value> vals;
  gc::RootedVector<Value> keys;
};

void JSONStacksDelete::operator()(JSONStacks* s) const { delete s; }

namespace {

using object::Object;

// A parse's value and key stacks, lent by the realm for the parse and given back empty, so that
// parses neither set up nor regrow their own. Stacks that grew past kKeptEntries go (a deep or
// wide document does not pin their memory); the next parse starts new ones. A parse that finds
// the realm's stacks lent already (one inside another) has stacks of its own.
class StackLoan {
 public:
  explicit StackLoan(RealmState& rs) : rs_(rs), s_(std::move(rs.jsonStacks)) {
    if (s_ == nullptr) s_.reset(new JSONStacks(rs.heap));
  }
  ~StackLoan() {
    if (std::max({high_, s_->vals.size(), s_->keys.size()}) > kKeptEntries) return;
    s_->vals.clear();
    s_->keys.clear();
    if (rs_.jsonStacks == nullptr) rs_.jsonStacks = std::move(s_);
  }
  StackLoan(const StackLoan&) = delete;
  StackLoan& operator=(const StackLoan&) = delete;

  gc::RootedVector<Value>& vals() { return s_->vals; }
  gc::RootedVector<Value>& keys() { return s_->keys; }
  // Records the stacks' lengths at the close of an object or array.
  void note(std::size_t n) { high_ = std::max(high_, n); }

 private:
  static constexpr std::size_t kKeptEntries = 256;
  RealmState& rs_;
  std::unique_ptr<JSONStacks, JSONStacksDelete> s_;
  std::size_t high_ = 0;
};

base::Error tooDeep(RealmState& rs) {
  return rs.obj->NewError(object::KindRangeError, "JSON nesting is too deep (more than %s levels)",
                          {std::to_string(kMaxJSONDepth)});
}

// CharT char: ASCII or valid UTF-8 bytes; char16_t: UTF-16 units.
template <typename CharT>
class Parser {
 public:
  // owner: the cell whose storage holds a byte text, which the parse's lazy strings then share;
  // null for host text, which they copy (a long text once for the whole parse).
  Parser(RealmState& rs, std::basic_string_view<CharT> text, gc::Cell* owner = nullptr)
      : rs_(rs),
        t_(text),
        owner_(owner),
        stacks_(rs),
        vals_(stacks_.vals()),
        keys_(stacks_.keys()) {}

  base::Result<Value> parseText() {
    skipSpace();
    auto v = value(0);
    if (!v) return v;
    skipSpace();
    if (pos_ < t_.size()) return std::unexpected(unexpected());
    return v;
  }

 private:
  static constexpr bool kBytes = sizeof(CharT) == 1;

  unsigned at(std::size_t i) const {
    if constexpr (kBytes) {
      return static_cast<unsigned char>(t_[i]);
    } else {
      return t_[i];
    }
  }

  base::Error syntaxAt(const char* format, std::size_t pos) {
    return rs_.obj->NewError(object::KindSyntaxError, format, {std::to_string(pos)});
  }

  base::Error tooLong() {
    return rs_.obj->NewError(object::KindRangeError, "Invalid string length");
  }

  base::Error unexpected() {
    if (pos_ >= t_.size()) {
      return rs_.obj->NewError(object::KindSyntaxError, "Unexpected end of JSON input");
    }
    std::string token;
    if constexpr (kBytes) {
      // The whole character at pos_ (the text is valid UTF-8).
      const std::size_t w = base::utf8::DecodeRune(std::string_view(t_).substr(pos_)).width;
      token.assign(t_.data() + pos_, w == 0 ? 1 : w);
    } else {
      token = object::utf16ToHostString(std::u16string_view(&t_[pos_], 1));
    }
    return rs_.obj->NewError(object::KindSyntaxError, "Unexpected token %s in JSON at position %s",
                             {token, std::to_string(pos_)});
  }

  void skipSpace() {
    while (pos_ < t_.size()) {
      const unsigned c = at(pos_);
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      pos_++;
    }
  }

  bool isDigit(std::size_t i) const { return i < t_.size() && at(i) >= '0' && at(i) <= '9'; }

  base::Result<Value> value(int depth) {
    if (pos_ >= t_.size()) return std::unexpected(unexpected());
    switch (at(pos_)) {
      case '"': {
        auto s = string();
        if (!s) return std::unexpected(s.error());
        return object::StringValue(*s);
      }
      case '[':
      case '{':
        if (depth >= kMaxJSONDepth) return std::unexpected(tooDeep(rs_));
        if (!rs_.nativeStackOK()) return std::unexpected(rs_.takeError());
        if ((++steps_ & 4095) == 0 && rs_.interrupt.load(std::memory_order_relaxed) < 0) {
          rs_.interrupted();
          return std::unexpected(rs_.takeError());
        }
        return at(pos_) == '[' ? array(depth + 1) : object(depth + 1);
      case 't':
        return literal("true", object::Bool(true));
      case 'f':
        return literal("false", object::Bool(false));
      case 'n':
        return literal("null", object::Null());
      default:
        if (at(pos_) == '-' || isDigit(pos_)) return number();
        return std::unexpected(unexpected());
    }
  }

  base::Result<Value> literal(std::string_view word, Value v) {
    for (char c : word) {
      if (pos_ >= t_.size() || at(pos_) != static_cast<unsigned>(c))
        return std::unexpected(unexpected());
      pos_++;
    }
    return v;
  }

  base::Result<Value> number() {
    const std::size_t start = pos_;
    bool integer = true;
    if (at(pos_) == '-') pos_++;
    if (!isDigit(pos_)) return std::unexpected(unexpected());
    if (at(pos_) == '0') {
      pos_++;
    } else {
      while (isDigit(pos_)) pos_++;
    }
    if (pos_ < t_.size() && at(pos_) == '.') {
      integer = false;
      pos_++;
      if (!isDigit(pos_)) return std::unexpected(unexpected());
      while (isDigit(pos_)) pos_++;
    }
    if (pos_ < t_.size() && (at(pos_) == 'e' || at(pos_) == 'E')) {
      integer = false;
      pos_++;
      if (pos_ < t_.size() && (at(pos_) == '+' || at(pos_) == '-')) pos_++;
      if (!isDigit(pos_)) return std::unexpected(unexpected());
      while (isDigit(pos_)) pos_++;
    }
    const bool negative = at(start) == '-';
    const std::size_t digits = pos_ - start - (negative ? 1 : 0);
    if (integer && digits <= 15) {
      // Exact in a double.
      std::int64_t m = 0;
      for (std::size_t i = start + (negative ? 1 : 0); i < pos_; i++) m = m * 10 + (at(i) - '0');
      if (negative) return object::NumberValue(m == 0 ? -0.0 : -static_cast<double>(m));
      return object::NumberValue(static_cast<double>(m));
    }
    // The token is ASCII: read in place from bytes, else narrowed (into a stack buffer when short).
    const std::size_t n = pos_ - start;
    char small[64];
    std::string large;
    const char* text;
    if constexpr (kBytes) {
      text = t_.data() + start;
    } else {
      char* out = small;
      if (n > sizeof small) {
        large.resize(n);
        out = large.data();
      }
      for (std::size_t i = 0; i < n; i++) out[i] = static_cast<char>(at(start + i));
      text = out;
    }
    double d = 0;
    const auto r = std::from_chars(text, text + n, d);
    if (r.ec != std::errc() || r.ptr != text + n) {
      // Out of range: the literal's own reading gives the infinity or the zero.
      d = object::parseNumericLiteral(std::string_view(text, n));
    }
    return object::NumberValue(d);
  }

  static int hexValue(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
  }

  // The cache slot of the string last made from short contents (1 to 16 bytes).
  String*& slotOf(std::string_view run) {
    const std::size_t n = run.size();
    const char* p = run.data();
    const std::uint64_t h = (n ^ (std::uint64_t(static_cast<unsigned char>(p[0])) << 8) ^
                             (std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 16) ^
                             (std::uint64_t(static_cast<unsigned char>(p[n - 1])) << 24)) *
                            0x9E3779B97F4A7C15ull;
    return cache_[h >> 60];
  }

  // Whether a cached string of `kind` was made from exactly these contents.
  static bool sameContents(const String* s, std::uint8_t kind, std::string_view run) {
    return s != nullptr && s->kind == kind && static_cast<std::size_t>(s->sLen) == run.size() &&
           std::memcmp(s->s, run.data(), run.size()) == 0;
  }

  // A string of the plain bytes of an ASCII run, shared with earlier equal short strings of
  // this parse.
  String* plain(std::string_view run) {
    const std::size_t n = run.size();
    if (n == 0) return object::EmptyString();
    if (n > 16) return object::asciiString(rs_.heap, run);
    String*& slot = slotOf(run);
    if (sameContents(slot, object::kindASCII, run)) return slot;
    slot = object::asciiString(rs_.heap, run);
    slot->json = 1;
    return slot;
  }

  // The rest of a string literal of a byte text, from start (after the opening quote) with the
  // scan at `from`: escapes and non-ASCII characters are checked here in one pass and the
  // contents kept undecoded in a lazy string, equal short ones shared within the parse. A key's
  // contents (`decode`) are decoded at once, since the key is interned from them.
  base::Result<String*> byteString(std::size_t start, std::size_t from, bool decode) {
    const std::string_view bytes(t_.data(), t_.size());
    bool wide = false, canonical = true, escaped = false;
    std::int64_t saved = 0;
    std::size_t i = from;
    for (;;) {
      i = jsonScan(bytes, i);
      if (i >= bytes.size()) {
        pos_ = bytes.size();
        return std::unexpected(syntaxAt("Unterminated string in JSON at position %s", pos_));
      }
      const unsigned c = at(i);
      if (c == '"') break;
      if (c < 0x20) {
        pos_ = i;
        return std::unexpected(
            syntaxAt("Bad control character in string literal in JSON at position %s", i));
      }
      escaped = true;
      if (i + 1 >= bytes.size()) {
        pos_ = bytes.size();
        return std::unexpected(unexpected());
      }
      switch (at(i + 1)) {
        case '"':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          saved += 1;
          i += 2;
          break;
        case '/':
          saved += 1;
          canonical = false;
          i += 2;
          break;
        case 'u':
          if (bytes.size() - (i + 1) < 5) {
            pos_ = bytes.size();
            return std::unexpected(unexpected());
          }
          for (std::size_t k = i + 2; k < i + 6; k++) {
            if (hexValue(at(k)) < 0) {
              pos_ = k;
              return std::unexpected(syntaxAt("Bad Unicode escape in JSON at position %s", k));
            }
          }
          // Only \u0000 to \u007F leave the text narrow.
          if (at(i + 2) != '0' || at(i + 3) != '0' || at(i + 4) > '7') wide = true;
          canonical = false;
          saved += 5;
          i += 6;
          break;
        default:
          pos_ = i + 1;
          return std::unexpected(syntaxAt("Bad escaped character in JSON at position %s", pos_));
      }
    }
    pos_ = i + 1;
    std::string_view raw = bytes.substr(start, i - start);
    const auto [units, isWide] = object::jsonDecodedUnits(raw, saved, wide);
    if (units > object::kMaxStringLength) return std::unexpected(tooLong());
    const auto n = static_cast<std::int32_t>(units);
    if (decode) {
      String* s = object::decodeJSONContents(rs_.heap, raw, n, isWide);
      if (s == nullptr) {
        // The scan above checked every escape and counted the units; the two disagreeing is a
        // fault in this reader, and no string is made of it.
        std::fprintf(stderr, "engine: JSON string contents disagree with their counted length\n");
        std::abort();
      }
      return s;
    }
    const auto kind = !escaped    ? object::kindLazyJSON
                      : canonical ? object::kindLazyJSONEscapedUTF8
                                  : object::kindLazyJSONEscaped;
    String** slot = nullptr;
    if (raw.size() <= 16) {
      slot = &slotOf(raw);
      if (sameContents(*slot, kind, raw)) return *slot;
    }
    gc::Cell* owner = textOwner();
    raw = std::string_view(t_.data() + start, raw.size());
    String* s = object::lazyJSONString(rs_.heap, raw, kind, n, isWide, owner);
    // A byte text is ASCII or valid UTF-8 throughout.
    object::markValidLazyUTF8(s);
    if (slot != nullptr) *slot = s;
    return s;
  }

  // The cell whose storage holds the text for the parse's lazy strings, or null when they copy
  // their own bytes (a short host text). A long host text is copied into the heap once, at the
  // first lazy string, and read from there on (offsets are unchanged).
  gc::Cell* textOwner() {
    if (owner_ == nullptr && t_.size() >= kSharedHostText) {
      auto [cell, data] = object::internal::newDataCell(rs_.heap, t_.size());
      std::memcpy(data, t_.data(), t_.size());
      owner_ = cell;
      t_ = std::basic_string_view<CharT>(data, t_.size());
    }
    return owner_;
  }

  static constexpr std::size_t kSharedHostText = 64;

  // A string literal (pos_ at its opening quote); `key` when it names a member.
  base::Result<String*> string([[maybe_unused]] bool key = false) {
    pos_++;  // the opening quote
    if constexpr (kBytes) {
      // The common case: a run of plain ASCII up to the closing quote.
      const std::string_view bytes(t_.data(), t_.size());
      const std::size_t end = jsonScan(bytes, pos_, kJSONScanNonASCII);
      if (end < t_.size() && t_[end] == '"') {
        if (end - pos_ > static_cast<std::size_t>(object::kMaxStringLength))
          return std::unexpected(tooLong());
        String* s = plain(bytes.substr(pos_, end - pos_));
        pos_ = end + 1;
        return s;
      }
      return byteString(pos_, end, key);
    } else {
      // UTF-16 text: a run without escapes up to the closing quote is made in one step, short
      // ASCII ones through the cache of plain strings.
      std::size_t end = pos_;
      unsigned seen = 0;
      for (; end < t_.size(); end++) {
        const char16_t c = t_[end];
        if (c == u'"' || c == u'\\' || c < 0x20) break;
        seen |= c;
      }
      if (end < t_.size() && t_[end] == u'"') {
        const std::u16string_view run = t_.substr(pos_, end - pos_);
        String* s;
        if (seen < 0x80 && run.size() <= 16) {
          char narrow[16];
          for (std::size_t i = 0; i < run.size(); i++) narrow[i] = static_cast<char>(run[i]);
          s = plain(std::string_view(narrow, run.size()));
        } else {
          s = object::FromUTF16(rs_.heap, run);
        }
        pos_ = end + 1;
        return s;
      }
    }
    scratch_.clear();
    for (;;) {
      if (pos_ >= t_.size()) {
        return std::unexpected(syntaxAt("Unterminated string in JSON at position %s", t_.size()));
      }
      const unsigned c = at(pos_);
      if (c == '"') {
        pos_++;
        // Host text may hold a string longer than a script string can be.
        if (scratch_.size() > static_cast<std::size_t>(object::kMaxStringLength))
          return std::unexpected(tooLong());
        return object::FromUTF16(rs_.heap, scratch_);
      }
      if (c < 0x20) {
        return std::unexpected(
            syntaxAt("Bad control character in string literal in JSON at position %s", pos_));
      }
      if (c != '\\') {
        scratch_.push_back(static_cast<char16_t>(c));
        pos_++;
        continue;
      }
      pos_++;
      if (pos_ >= t_.size()) return std::unexpected(unexpected());
      switch (at(pos_)) {
        case '"':
          scratch_.push_back('"');
          break;
        case '\\':
          scratch_.push_back('\\');
          break;
        case '/':
          scratch_.push_back('/');
          break;
        case 'b':
          scratch_.push_back('\b');
          break;
        case 'f':
          scratch_.push_back('\f');
          break;
        case 'n':
          scratch_.push_back('\n');
          break;
        case 'r':
          scratch_.push_back('\r');
          break;
        case 't':
          scratch_.push_back('\t');
          break;
        case 'u': {
          if (t_.size() - pos_ < 5) {
            pos_ = t_.size();
            return std::unexpected(unexpected());
          }
          unsigned u = 0;
          for (std::size_t k = 1; k <= 4; k++) {
            const int h = hexValue(at(pos_ + k));
            if (h < 0)
              return std::unexpected(
                  syntaxAt("Bad Unicode escape in JSON at position %s", pos_ + k));
            u = u * 16 + static_cast<unsigned>(h);
          }
          scratch_.push_back(static_cast<char16_t>(u));
          pos_ += 4;
          break;
        }
        default:
          return std::unexpected(syntaxAt("Bad escaped character in JSON at position %s", pos_));
      }
      pos_++;
    }
  }

  // After an element or member: true when a comma follows, false at the closing byte.
  base::Result<bool> nextElement(unsigned close) {
    skipSpace();
    if (pos_ < t_.size() && (at(pos_) == ',' || at(pos_) == close)) return at(pos_++) == ',';
    return std::unexpected(unexpected());
  }

  // The elements wait on the parse's value stack and are copied into an array of their final
  // length at the closing bracket.
  base::Result<Value> array(int depth) {
    pos_++;
    skipSpace();
    if (pos_ < t_.size() && at(pos_) == ']') {
      pos_++;
      return object::ObjectValue(rs_.obj->NewArray());
    }
    const std::size_t base = vals_.size();
    for (;;) {
      skipSpace();
      auto v = value(depth);
      if (!v) return v;
      vals_.push_back(*v);
      auto more = nextElement(']');
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
    }
    stacks_.note(vals_.size());
    Object* arr =
        newArrayCopy(rs_, std::span<const Value>(vals_.data() + base, vals_.size() - base));
    vals_.resize(base);
    return object::ObjectValue(arr);
  }

  // The members wait on the parse's stacks, keys beside values, and the object is made at the
  // closing brace. When its keys are distinct names (at most a shape tree's worth), it is made
  // directly in its final shape, reached through the transitions that earlier objects with the
  // same keys made, with its slots at their final size; otherwise member by member.
  base::Result<Value> object(int depth) {
    pos_++;
    skipSpace();
    if (pos_ < t_.size() && at(pos_) == '}') {
      pos_++;
      return object::ObjectValue(rs_.obj->NewObject());
    }
    const std::size_t vbase = vals_.size();
    const std::size_t kbase = keys_.size();
    // While the keys follow existing transitions from the plain root they are known distinct
    // (a shape never repeats a key), and a key whose text names one of the current shape's
    // listed transitions is taken from it without making or interning a string. Past the
    // transitions, each new key is compared with the earlier ones.
    object::Shape* path = rs_.obj->plainRoot;
    bool direct = true;
    for (;;) {
      skipSpace();
      if (pos_ >= t_.size() || at(pos_) != '"') return std::unexpected(unexpected());
      object::Shape* next = nullptr;
      if (path != nullptr && keys_.size() - kbase < object::kMaxTreeProperties) {
        next = childByText(path);
      }
      if (next != nullptr) {
        path = next;
        keys_.push_back(next->key.Value());
      } else {
        auto name = string(true);
        if (!name) return std::unexpected(name.error());
        auto key = object::ToPropertyKey(*rs_.obj, object::StringValue(*name));
        if (!key) return std::unexpected(key.error());
        if (direct) direct = distinctName(*key, kbase, path);
        keys_.push_back(key->Value());
      }
      skipSpace();
      if (pos_ >= t_.size() || at(pos_) != ':') return std::unexpected(unexpected());
      pos_++;
      skipSpace();
      auto v = value(depth);
      if (!v) return v;
      vals_.push_back(*v);
      auto more = nextElement('}');
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
    }
    const std::size_t n = vals_.size() - vbase;
    stacks_.note(std::max(vals_.size(), keys_.size()));
    Object* obj = nullptr;
    if (direct) {
      // Keys that stayed on existing transitions all the way end at the object's shape.
      object::Shape* shape = path;
      if (shape == nullptr) {
        std::array<PropertyKey, object::kMaxTreeProperties> keys{};
        for (std::size_t i = 0; i < n; i++) keys[i] = PropertyKey(keys_[kbase + i]);
        shape = rs_.obj->plainRoot->addChain(*rs_.obj, keys.data(), n, object::AttrDefault);
      }
      if (!shape->IsDictionary() && !shape->owned && shape->Count() == n) {
        obj = object::newLiteral(*rs_.obj, shape,
                                 std::span<const Value>(vals_.data() + vbase, n));
      }
    }
    if (obj == nullptr) {
      gc::Rooted<Value> made(rs_.heap, object::ObjectValue(rs_.obj->NewObject()));
      for (std::size_t i = 0; i < n; i++) {
        auto ok = asObject(made.Get())
                      ->CreateDataProperty(*rs_.obj, PropertyKey(keys_[kbase + i]), vals_[vbase + i]);
        if (!ok) return std::unexpected(ok.error());
      }
      obj = asObject(made.Get());
    }
    vals_.resize(vbase);
    keys_.resize(kbase);
    return object::ObjectValue(obj);
  }

  // The shape that adds the key at pos_ (its opening quote) to `from`, found by the key's text
  // among from's listed transitions; on a hit pos_ moves past the key. Keys with escapes or
  // characters above 0x7F, and long keys of a UTF-16 text, are left to the general path.
  object::Shape* childByText(object::Shape* from) {
    std::size_t end = pos_ + 1;
    std::string_view text;
    if constexpr (kBytes) {
      end = jsonScan(t_, end, kJSONScanNonASCII);
      if (end >= t_.size() || t_[end] != '"') return nullptr;
      text = t_.substr(pos_ + 1, end - pos_ - 1);
    } else {
      for (; end < t_.size() && end - pos_ <= sizeof keyText_; end++) {
        const char16_t c = t_[end];
        if (c == u'"') break;
        if (c < 0x20 || c == u'\\' || c >= 0x80) return nullptr;
        keyText_[end - pos_ - 1] = static_cast<char>(c);
      }
      if (end >= t_.size() || t_[end] != u'"') return nullptr;
      text = std::string_view(keyText_, end - pos_ - 1);
    }
    object::Shape* next = from->childNamed(text);
    if (next != nullptr) pos_ = end + 1;
    return next;
  }

  // Whether key, the next key of the object whose members start at base, keeps it buildable in
  // one step: a name, not one of the earlier keys, within a shape tree's size. path is the
  // transition the earlier keys followed from the plain root, or null once they left it.
  bool distinctName(PropertyKey key, std::size_t base, object::Shape*& path) {
    const std::size_t i = keys_.size() - base;
    if (key.IsIndex() || i >= object::kMaxTreeProperties) {
      path = nullptr;
      return false;
    }
    if (path != nullptr) {
      path = path->child(key, object::AttrDefault);
      if (path != nullptr) return true;
    }
    for (std::size_t j = base; j < keys_.size(); j++) {
      if (PropertyKey(keys_[j]) == key) return false;
    }
    return true;
  }

  RealmState& rs_;
  std::basic_string_view<CharT> t_;
  gc::Cell* owner_;
  std::size_t pos_ = 0;
  std::uint32_t steps_ = 0;
  std::u16string scratch_;
  StackLoan stacks_;
  // Elements of the open arrays and values of the open objects' members, innermost last
  // (rooted: they wait across allocations).
  gc::RootedVector<Value>& vals_;
  // Keys of the open objects' members, in the order of their values on vals_ (which also holds
  // the open arrays' elements, so the two stacks have bases of their own).
  gc::RootedVector<Value>& keys_;
  // The text of a key of a UTF-16 text, narrowed for childByText.
  char keyText_[64];
  // Short strings of this parse (the parser lives on the stack, which the collector scans).
  String* cache_[16] = {};
};

// Parses a script string: ASCII content as bytes, other content as units, both in place.
base::Result<Value> parseString(RealmState& rs, String* text) {
  gc::Rooted<Value> keep(rs.heap, object::StringValue(text));
  const object::FlatView v = text->Flat();
  // One-byte strings hold ASCII only, so their bytes are read as they are; lazy strings of
  // the parse share the text's storage.
  if (v.ascii()) {
    return Parser<char>(rs, v.ascii_bytes(), object::internal::storageOwner(text)).parseText();
  }
  return Parser<char16_t>(rs, v.utf16()).parseText();
}

base::Result<Value> internalize(RealmState& rs, Value holder, PropertyKey key, Value reviver,
                                int depth);

base::Status reviveElement(RealmState& rs, Object* o, PropertyKey key, Value reviver, int depth) {
  auto e = internalize(rs, object::ObjectValue(o), key, reviver, depth + 1);
  if (!e) return std::unexpected(e.error());
  if (object::IsUndefined(*e)) {
    auto gone = object::deleteProperty(*rs.obj, o, key);
    if (!gone) return std::unexpected(gone.error());
    return {};
  }
  auto ok = o->CreateDataProperty(*rs.obj, key, *e);
  if (!ok) return std::unexpected(ok.error());
  return {};
}

base::Result<Value> internalize(RealmState& rs, Value holder, PropertyKey key, Value reviver,
                                int depth) {
  if (depth > kMaxJSONDepth) return std::unexpected(tooDeep(rs));
  if (!rs.nativeStackOK()) return std::unexpected(rs.takeError());
  gc::Rooted<Value> h(rs.heap, holder);
  gc::Rooted<Value> rev(rs.heap, reviver);
  auto got = object::GetV(*rs.obj, h.Get(), key);
  if (!got) return got;
  gc::Rooted<Value> val(rs.heap, *got);
  if (object::IsObject(val.Get())) {
    Object* o = asObject(val.Get());
    auto isArr = isArrayValue(rs, val.Get());
    if (!isArr) return std::unexpected(isArr.error());
    if (*isArr) {
      auto len = object::LengthOfArrayLike(*rs.obj, o);
      if (!len) return std::unexpected(len.error());
      for (std::int64_t i = 0; i < *len; i++) {
        auto k = object::ToPropertyKey(*rs.obj, object::NumberValue(static_cast<double>(i)));
        if (!k) return std::unexpected(k.error());
        if (auto st = reviveElement(rs, asObject(val.Get()), *k, rev.Get(), depth); !st) {
          return std::unexpected(st.error());
        }
        if ((i & 4095) == 4095 && rs.interrupt.load(std::memory_order_relaxed) < 0) {
          rs.interrupted();
          return std::unexpected(rs.takeError());
        }
      }
    } else {
      object::KeyList keys(rs.heap);
      if (auto st = object::EnumerableOwnKeys(*rs.obj, o, keys); !st)
        return std::unexpected(st.error());
      for (std::size_t i = 0; i < keys.size(); i++) {
        if (auto st = reviveElement(rs, asObject(val.Get()), keys[i], rev.Get(), depth); !st) {
          return std::unexpected(st.error());
        }
      }
    }
  }
  gc::Rooted<Value> keyValue(
      rs.heap, key.IsIndex() ? object::StringValue(object::NumberToString(rs.heap, key.Index()))
                             : key.Value());
  const Value args[] = {keyValue.Get(), val.Get()};
  return rs.obj->Call(rev.Get(), h.Get(), args);
}

}  // namespace

base::Result<Value> jsonParse(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto text = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!text) return std::unexpected(text.error());
  gc::Rooted<Value> reviver(rs.heap, object::Arg(args, 1));
  auto v = parseString(rs, *text);
  if (!v || !object::IsCallableValue(reviver.Get())) return v;
  gc::Rooted<Value> keep(rs.heap, *v);
  gc::Rooted<Value> root(rs.heap, object::ObjectValue(rs.obj->NewObject()));
  const PropertyKey empty = object::StringKey(object::EmptyString());
  asObject(root.Get())->DefineOwnDataFast(*rs.obj, empty, keep.Get(), object::AttrDefault);
  return internalize(rs, root.Get(), empty, reviver.Get(), 0);
}

base::Result<Value> JSONParseHostString(Realm& realm, std::string_view text) {
  return JSONParseHostString(realm.state(), text);
}

base::Result<Value> JSONParseHostString(RealmState& rs, std::string_view text) {
  if (base::utf8::Valid(text)) return Parser<char>(rs, text).parseText();
  auto s = object::FromHostUTF8(rs.heap, text);
  if (!s) {
    return std::unexpected(rs.obj->NewError(object::KindRangeError, "Invalid string length"));
  }
  return parseString(rs, *s);
}

}  // namespace zolt::engine
