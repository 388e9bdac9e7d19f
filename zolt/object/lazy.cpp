// Lazy host strings: host text kept as its bytes, with its unit length known up front, decoded
// into a flat string on first need.
#include "zolt/object/lazy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "base/utf8.h"
#include "zolt/object/hash.h"
#include "zolt/object/string_internal.h"

namespace zolt::object {

using internal::LazyState;

namespace {

constexpr std::uint32_t kValid = 0x1, kInvalid = 0x2, kPlainJSON = 0x4, kNotPlainJSON = 0x8;

LazyState* lazyState(String* s) { return static_cast<LazyState*>(s->p); }

// Decodes UTF-8 or WTF-8 text that is trusted to be well formed apart from lone surrogates
// written as their own three-byte sequences.
void appendWellFormed(char16_t* out, std::string_view text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    unsigned c = b[i];
    if (c < 0x80) {
      *out++ = static_cast<char16_t>(c);
      i += 1;
    } else if (c < 0xE0) {
      *out++ = static_cast<char16_t>((c & 0x1F) << 6 | (b[i + 1] & 0x3F));
      i += 2;
    } else if (c < 0xF0) {
      *out++ = static_cast<char16_t>((c & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F));
      i += 3;
    } else {
      char32_t r =
          (c & 0x07) << 18 | (b[i + 1] & 0x3F) << 12 | (b[i + 2] & 0x3F) << 6 | (b[i + 3] & 0x3F);
      *out++ = static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((r - 0x10000) & 0x3FF));
      i += 4;
    }
  }
}

int hexValue(unsigned c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Decodes JSON contents into out[0, cap), never past it: false when they are malformed, decode
// to more than cap units or, into one-byte storage, to a unit of 0x80 or above. Otherwise
// `written` is the unit count and `seen` the OR of every unit.
template <typename Unit>
bool decodeContents(std::string_view raw, Unit* out, std::size_t cap, std::size_t& written,
                    unsigned& seen) {
  const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
  const std::size_t n = raw.size();
  std::size_t k = 0;
  unsigned all = 0;
  auto put = [&](unsigned u) {
    if (k == cap) return false;
    if constexpr (sizeof(Unit) == 1) {
      if (u >= 0x80) return false;
    }
    all |= u;
    out[k++] = static_cast<Unit>(u);
    return true;
  };
  for (std::size_t i = 0; i < n;) {
    const unsigned c = b[i];
    if (c == '\\') {
      if (n - i < 2) return false;
      unsigned u = b[i + 1];
      std::size_t len = 2;
      switch (u) {
        case '"':
        case '\\':
        case '/':
          break;
        case 'b':
          u = '\b';
          break;
        case 'f':
          u = '\f';
          break;
        case 'n':
          u = '\n';
          break;
        case 'r':
          u = '\r';
          break;
        case 't':
          u = '\t';
          break;
        case 'u':
          if (n - i < 6) return false;
          u = 0;
          for (std::size_t j = 2; j < 6; j++) {
            const int h = hexValue(b[i + j]);
            if (h < 0) return false;
            u = u << 4 | static_cast<unsigned>(h);
          }
          len = 6;
          break;
        default:
          return false;
      }
      if (!put(u)) return false;
      i += len;
    } else if (c < 0x80) {
      if (!put(c)) return false;
      i += 1;
    } else {
      // One WTF-8 sequence (an encoded lone surrogate is an ordinary three-byte one here).
      const std::size_t len = c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
      if (len == 0 || n - i < len) return false;
      char32_t r = c & (0x7F >> len);
      for (std::size_t j = 1; j < len; j++) {
        if ((b[i + j] & 0xC0) != 0x80) return false;
        r = r << 6 | (b[i + j] & 0x3F);
      }
      if (len == 4) {
        if (r < 0x10000 || r > 0x10FFFF) return false;
        if (!put(0xD800 + ((r - 0x10000) >> 10)) || !put(0xDC00 + ((r - 0x10000) & 0x3FF)))
          return false;
      } else if (!put(r)) {
        return false;
      }
      i += len;
    }
  }
  written = k;
  seen = all;
  return true;
}

// The units of well-formed WTF-8: one per sequence of up to three bytes, two per four-byte one.
std::int64_t wtf8Units(std::string_view text) {
  std::int64_t n = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// A lazy record over `text`: in `owner`'s storage when given, else copied (short text behind
// the record and its lazy state, long text into a data cell).
String* newLazyRecord(gc::Heap& heap, std::string_view text, gc::Cell* owner) {
  const bool inline_ = owner == nullptr && text.size() <= 256;
  internal::DataCell* cell = nullptr;
  char* data = nullptr;
  if (owner == nullptr && !inline_) std::tie(cell, data) = internal::newDataCell(heap, text.size());
  String* s = internal::newRecord(heap, sizeof(LazyState) + (inline_ ? text.size() : 0));
  auto* state = ::new (s + 1) LazyState();
  if (owner != nullptr) {
    s->s = text.data();
    s->owner = owner;
  } else {
    if (inline_) data = reinterpret_cast<char*>(state + 1);
    std::memcpy(data, text.data(), text.size());
    s->s = data;
    s->owner = cell;
  }
  s->sLen = static_cast<std::int32_t>(text.size());
  s->p = state;
  return s;
}

void appendValidated(char16_t* out, std::string_view text) {
  while (!text.empty()) {
    auto [r, w] = base::utf8::DecodeRune(text);
    if (r > 0xFFFF) {
      *out++ = static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((r - 0x10000) & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(r);
    }
    text.remove_prefix(w);
  }
}

}  // namespace

HostUnits hostUnits(std::string_view text) {
  if (isASCII(text)) return {static_cast<std::int64_t>(text.size()), false, 1};
  std::int64_t units = 0;
  bool valid = true;
  for (std::string_view rest = text; !rest.empty();) {
    auto [r, w] = base::utf8::DecodeRune(rest);
    if (r == base::utf8::kRuneError && w == 1) valid = false;  // a real U+FFFD is 3 bytes
    units += r > 0xFFFF ? 2 : 1;
    rest.remove_prefix(w);
  }
  return {units, true, valid ? 1 : 2};
}

base::Result<String*> FromHostString(gc::Heap& heap, std::string_view text) {
  if (text.empty()) return EmptyString();
  if (text.size() > 65535 || !isASCII(text)) return newHostLazyString(heap, text);
  return asciiString(heap, text);
}

base::Result<String*> newHostLazyString(gc::Heap& heap, std::string_view text) {
  if (text.empty()) return EmptyString();
  HostUnits hu = hostUnits(text);
  if (hu.units > kMaxStringLength) return std::unexpected(ErrInvalidStringLength);
  String* s = newLazyRecord(heap, text, nullptr);
  s->kind = kindLazyHost;
  s->n = static_cast<std::int32_t>(hu.units);
  if (hu.toUTF16) s->flags |= flagLazyUTF16;
  lazyState(s)->facts = hu.validity == 1 ? kValid : kInvalid;
  return s;
}

JSONUnits jsonDecodedUnits(std::string_view raw, std::int64_t saved, bool wide) {
  if (isASCII(raw)) return {static_cast<std::int64_t>(raw.size()) - saved, wide};
  return {wtf8Units(raw) - saved, true};
}

String* decodeJSONContents(gc::Heap& heap, std::string_view raw, std::int32_t units, bool wide) {
  if (units <= 0 || units > kMaxStringLength) {
    return units == 0 && raw.empty() ? EmptyString() : nullptr;
  }
  const auto cap = static_cast<std::size_t>(units);
  std::size_t written = 0;
  unsigned seen = 0;
  if (!wide) {
    auto [s, data] = newASCIIBuf(heap, units);
    if (!decodeContents(raw, data, cap, written, seen) || written != cap) return nullptr;
    return s;
  }
  // A UTF-16 string holds some unit above 0x7F; contents without one were not wide.
  auto [s, data] = newUTF16Buf(heap, units);
  if (!decodeContents(raw, data, cap, written, seen) || written != cap || seen < 0x80) {
    return nullptr;
  }
  return s;
}

String* lazyJSONString(gc::Heap& heap, std::string_view raw, StringKind kind, std::int32_t units,
                       bool wide, gc::Cell* owner) {
  if (raw.empty()) return EmptyString();
  String* s = newLazyRecord(heap, raw, owner);
  s->kind = kind;
  s->n = units;
  if (wide) s->flags |= flagLazyUTF16;
  return s;
}

void markValidLazyUTF8(String* s) {
  if (s->kind == kindLazyJSON) lazyState(s)->facts |= kValid;
}

namespace internal {

String* resolved(String* s) {
  if (s->right != nullptr) return s->right;
  gc::Heap& heap = s->heap();
  LazyState* state = lazyState(s);
  String* decoded;
  if (s->kind != kindLazyHost && (s->kind != kindLazyJSON || (s->flags & flagLazyUTF16) != 0)) {
    // JSON contents: decoded to exactly the length recorded at the string's making, or not at
    // all (a record whose length disagrees with its bytes is corrupt).
    decoded = decodeJSONContents(heap, s->Bytes(), s->n, (s->flags & flagLazyUTF16) != 0);
    if (decoded == nullptr) {
      std::fprintf(stderr, "engine: JSON string contents disagree with their recorded length\n");
      std::abort();
    }
  } else if ((s->flags & flagLazyUTF16) != 0) {
    const bool validate = s->kind == kindLazyHost && (state->facts & kValid) == 0;
    auto [str, units] = newUTF16Buf(heap, s->n);
    // newUTF16Buf may have collected; the source is reachable from s, which is on the stack.
    if (validate) {
      appendValidated(units, s->Bytes());
    } else {
      appendWellFormed(units, s->Bytes());
    }
    checkUTF16Form({units, static_cast<std::size_t>(s->n)});
    decoded = str;
  } else {
    // ASCII content: a flat string over the source bytes themselves.
    decoded = newRecord(heap);
    decoded->s = s->s;
    decoded->sLen = decoded->n = s->n;
    decoded->owner = storageOwner(s);
  }
  s->right = decoded;
  return decoded;
}

bool validLazyUTF8(String* s) {
  if (s->kind != kindLazyHost && s->kind != kindLazyJSON) return false;
  LazyState* state = lazyState(s);
  if ((state->facts & (kValid | kInvalid)) == 0) {
    state->facts |= base::utf8::Valid(s->Bytes()) ? kValid : kInvalid;
  }
  return (state->facts & kValid) != 0;
}

bool sameLazyContent(String* a, String* b) {
  if (a->kind == b->kind) return true;
  const bool aHost = a->kind <= kindLazyJSON, bHost = b->kind <= kindLazyJSON;
  if (aHost && bHost) return validLazyUTF8(a);
  return !aHost && !bHost;
}

std::uint32_t lazyHash(String* s) {
  if (s->hash == 0) s->hash = contentHash(flatOf(resolved(s)));
  return s->hash;
}

}  // namespace internal

bool plainLazyJSON(String* s) {
  if ((s->kind != kindLazyHost && s->kind != kindLazyJSON) || s->sLen <= 65535) return false;
  LazyState* state = static_cast<LazyState*>(s->p);
  if ((state->facts & (kPlainJSON | kNotPlainJSON)) == 0) {
    std::string_view b = s->Bytes();
    std::size_t i = 0;
    for (; i < b.size(); i++) {
      auto c = static_cast<unsigned char>(b[i]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
    }
    if (i == b.size()) {
      state->facts |= kValid | kPlainJSON;
    } else if (static_cast<unsigned char>(b[i]) >= 0x80) {
      state->facts |= kNotPlainJSON;
    } else {
      state->facts |= kNotPlainJSON;
      if (isASCII(b.substr(i))) state->facts |= kValid;
    }
  }
  return (state->facts & kPlainJSON) != 0;
}

}  // namespace zolt::object
