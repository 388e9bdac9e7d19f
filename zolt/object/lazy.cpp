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
  // Short sources lie behind the record and its lazy state; long ones in a data cell.
  const bool inline_ = text.size() <= 256;
  internal::DataCell* cell = nullptr;
  char* data = nullptr;
  if (!inline_) std::tie(cell, data) = internal::newDataCell(heap, text.size());
  String* s = internal::newRecord(heap, sizeof(LazyState) + (inline_ ? text.size() : 0));
  auto* state = ::new (s + 1) LazyState();
  if (inline_) data = reinterpret_cast<char*>(state + 1);
  std::memcpy(data, text.data(), text.size());
  s->kind = kindLazyHost;
  s->s = data;
  s->sLen = static_cast<std::int32_t>(text.size());
  s->n = static_cast<std::int32_t>(hu.units);
  s->p = state;
  s->owner = cell;
  if (hu.toUTF16) s->flags |= flagLazyUTF16;
  state->facts = hu.validity == 1 ? kValid : kInvalid;
  return s;
}

namespace internal {

String* resolved(String* s) {
  if (s->right != nullptr) return s->right;
  gc::Heap& heap = s->heap();
  LazyState* state = lazyState(s);
  String* decoded;
  if (s->kind == kindLazyJSONEscaped || s->kind == kindLazyJSONEscapedUTF8) {
    // Escaped JSON contents are decoded by the JSON reader, which makes them.
    std::fprintf(stderr, "engine: escaped JSON text has no decoder\n");
    std::abort();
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
