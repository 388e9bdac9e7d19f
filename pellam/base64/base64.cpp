#include "pellam/base64/base64.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pellam/internal/jsonsimd/cpu.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#include <immintrin.h>
#define PELLAM_X86 1
#define PELLAM_AVX2 __attribute__((target("avx2")))
#endif

namespace pellam::base64 {
namespace {

constexpr std::string_view kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

[[noreturn]] void fatal(const char* msg) {
  std::fprintf(stderr, "base64: %s\n", msg);
  std::abort();
}

bool detectAVX2() {
#if PELLAM_X86
  unsigned a, b, c, d;
  if (!__get_cpuid(0, &a, &b, &c, &d) || a < 7) return false;
  __get_cpuid(1, &a, &b, &c, &d);
  constexpr unsigned kNeed = (1u << 26) | (1u << 27) | (1u << 28);
  if ((c & kNeed) != kNeed) return false;
  unsigned lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6) != 6) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 5)) != 0;
#else
  return false;
#endif
}

// Decoding tables of the two standard alphabets, for the tail decoder.
struct Tables {
  std::array<std::uint8_t, 256> std_{}, url_{};
  Tables() {
    std_.fill(0xFF);
    url_.fill(0xFF);
    for (int i = 0; i < 64; ++i) {
      std_[static_cast<unsigned char>(kStd[i])] = static_cast<std::uint8_t>(i);
      url_[static_cast<unsigned char>(kURL[i])] = static_cast<std::uint8_t>(i);
    }
  }
};
const Tables kTables;

inline bool isNewline(char c) { return c == '\n' || c == '\r'; }

base::Error corrupt(std::int64_t offset) { return base::Error::Typed(CorruptBase64Error{offset}); }

}  // namespace

bool supportsAVX2() {
  static const bool flag = detectAVX2() && !jsonsimd::ForcedPortable();
  return flag;
}

Encoding NewEncoding(std::string_view alphabet) {
  if (alphabet.size() != 64) fatal("encoding alphabet is not 64-bytes long");
  Encoding e;
  e.decode_.fill(0xFF);
  for (int i = 0; i < 64; ++i) {
    char c = alphabet[i];
    if (c == '\n' || c == '\r') fatal("encoding alphabet contains newline character");
    if (e.decode_[static_cast<unsigned char>(c)] != 0xFF) {
      fatal("encoding alphabet includes duplicate symbols");
    }
    e.decode_[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(i);
    e.alphabet_[i] = c;
  }
  e.kind_ = alphabet == kStd   ? Encoding::Kind::kStandard
            : alphabet == kURL ? Encoding::Kind::kURL
                               : Encoding::Kind::kOther;
  return e;
}

const Encoding StandardPadded = NewEncoding(kStd);
const Encoding URLPadded = NewEncoding(kURL);
const Encoding StandardUnpadded = StandardPadded.WithPadding(false);
const Encoding URLUnpadded = URLPadded.WithPadding(false);

Encoding Encoding::WithPadding(bool padded) const {
  Encoding e = *this;
  e.padded_ = padded;
  return e;
}

std::size_t Encoding::EncodedLen(std::size_t n) const {
  if (padded_) return (n + 2) / 3 * 4;
  return n / 3 * 4 + (n % 3 * 8 + 5) / 6;
}

std::size_t Encoding::DecodedLen(std::size_t n) const {
  if (padded_) return n / 4 * 3;
  return n / 4 * 3 + n % 4 * 6 / 8;
}

void Encoding::Encode(char* dst, std::string_view src) const {
  std::size_t si = 0, di = 0;
  const std::size_t dst_len = EncodedLen(src.size());
  if (src.size() >= 24 && kind_ != Kind::kOther && supportsAVX2()) {
    si = encodeAVX2(dst, dst_len, src, kind_ == Kind::kURL);
    di = si / 3 * 4;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(src.data());
  for (; src.size() - si >= 3; si += 3, di += 4) {
    std::uint32_t v = (s[si] << 16) | (s[si + 1] << 8) | s[si + 2];
    dst[di] = alphabet_[v >> 18];
    dst[di + 1] = alphabet_[(v >> 12) & 63];
    dst[di + 2] = alphabet_[(v >> 6) & 63];
    dst[di + 3] = alphabet_[v & 63];
  }
  // encodeTail
  std::size_t rem = src.size() - si;
  if (rem == 1) {
    dst[di++] = alphabet_[s[si] >> 2];
    dst[di++] = alphabet_[(s[si] << 4) & 63];
    if (padded_) {
      dst[di++] = '=';
      dst[di++] = '=';
    }
  } else if (rem == 2) {
    std::uint32_t x = (s[si] << 8) | s[si + 1];
    dst[di++] = alphabet_[x >> 10];
    dst[di++] = alphabet_[(x >> 4) & 63];
    dst[di++] = alphabet_[(x << 2) & 63];
    if (padded_) dst[di++] = '=';
  }
}

void Encoding::AppendEncode(std::string& buf, std::string_view src) const {
  std::size_t at = buf.size();
  buf.resize(at + EncodedLen(src.size()));
  Encode(buf.data() + at, src);
}

std::string Encoding::EncodeToString(std::string_view src) const {
  std::string out;
  AppendEncode(out, src);
  return out;
}

DecodeResult Encoding::decodeRef(char* dst, std::string_view src) const {
  DecodeResult r;
  std::size_t si = 0;
  const std::size_t len = src.size();
  for (;;) {
    std::uint8_t q[4] = {0, 0, 0, 0};
    std::size_t j = 0;
    std::size_t dlen = 4;
    base::Error err;
    while (j < 4) {
      if (si == len) {
        if (j == 0) return r;
        if (j == 1 || padded_) {
          r.err = corrupt(static_cast<std::int64_t>(si - j));
          return r;
        }
        dlen = j;
        break;
      }
      char in = src[si++];
      if (isNewline(in)) continue;
      std::uint8_t v = decode_[static_cast<unsigned char>(in)];
      if (v != 0xFF) {
        q[j++] = v;
        continue;
      }
      if (!padded_ || in != '=') {
        r.err = corrupt(static_cast<std::int64_t>(si - 1));
        return r;
      }
      // Padding.
      if (j < 2) {
        r.err = corrupt(static_cast<std::int64_t>(si - 1));
        return r;
      }
      if (j == 2) {
        while (si < len && isNewline(src[si])) ++si;
        if (si == len) {
          r.err = corrupt(static_cast<std::int64_t>(len));
          return r;
        }
        if (src[si] != '=') {
          r.err = corrupt(static_cast<std::int64_t>(si - 1));
          return r;
        }
        ++si;
      }
      while (si < len && isNewline(src[si])) ++si;
      if (si < len) err = corrupt(static_cast<std::int64_t>(si));
      dlen = j;
      break;
    }
    std::uint32_t val = (q[0] << 18) | (q[1] << 12) | (q[2] << 6) | q[3];
    char* out = dst + r.n;
    if (dlen == 4) {
      out[0] = static_cast<char>(val >> 16);
      out[1] = static_cast<char>(val >> 8);
      out[2] = static_cast<char>(val);
    } else if (dlen == 3) {
      out[0] = static_cast<char>(val >> 16);
      out[1] = static_cast<char>(val >> 8);
    } else if (dlen == 2) {
      out[0] = static_cast<char>(val >> 16);
    }
    r.n += dlen - 1;
    if (err) {
      r.err = std::move(err);
      return r;
    }
    if (dlen < 4) return r;
  }
}

namespace {

struct Split {
  std::size_t body;      // body length
  std::string_view tail;  // tail characters without padding
  bool tail_usable;
};

Split split(std::string_view src, bool padded) {
  const std::size_t n = src.size();
  if (!padded) {
    std::size_t body = n / 4 * 4;
    return {body, src.substr(body), n - body != 1};
  }
  if (n % 4 != 0) return {n, {}, false};
  if (src[n - 1] == '=') {
    std::size_t tl = src[n - 2] == '=' ? 2 : 3;
    return {n - 4, src.substr(n - 4, tl), true};
  }
  return {n, {}, true};
}

// Decodes a 0, 2 or 3 character tail; -1 when a character is outside the alphabet.
std::int64_t decodeTail(char* dst, std::string_view tail, const std::array<std::uint8_t, 256>& t) {
  std::uint8_t v[3] = {0, 0, 0};
  for (std::size_t i = 0; i < tail.size(); ++i) {
    v[i] = t[static_cast<unsigned char>(tail[i])];
    if (v[i] == 0xFF) return -1;
  }
  if (tail.size() >= 2) dst[0] = static_cast<char>((v[0] << 2) | (v[1] >> 4));
  if (tail.size() == 3) dst[1] = static_cast<char>((v[1] << 4) | (v[2] >> 2));
  return tail.empty() ? 0 : static_cast<std::int64_t>(tail.size() - 1);
}

}  // namespace

DecodeResult Encoding::Decode(char* dst, std::string_view src) const {
  if (src.size() < 32 || kind_ == Kind::kOther || !supportsAVX2()) return decodeRef(dst, src);
  Split sp = split(src, padded_);
  const std::size_t room = DecodedLen(src.size());
  std::size_t consumed = decodeAVX2(dst, room, src.substr(0, sp.body), kind_ == Kind::kURL);
  std::size_t written = consumed / 4 * 3;
  if (sp.tail_usable && consumed == sp.body) {
    const auto& t = kind_ == Kind::kURL ? kTables.url_ : kTables.std_;
    std::int64_t k = decodeTail(dst + written, sp.tail, t);
    if (k >= 0) return {written + static_cast<std::size_t>(k), {}};
  }
  DecodeResult rest = decodeRef(dst + written, src.substr(consumed));
  rest.n += written;
  if (rest.err) {
    rest.err = corrupt(base::As<CorruptBase64Error>(rest.err)->Offset +
                       static_cast<std::int64_t>(consumed));
  }
  return rest;
}

DecodedString Encoding::DecodeString(std::string_view src) const {
  std::size_t n = DecodedLen(src.size());
  if (padded_ && kind_ != Kind::kOther && src.size() >= 4 && src.size() % 4 == 0 &&
      src.back() == '=') {
    n -= 1;
    if (src[src.size() - 2] == '=') n -= 1;
  }
  DecodedString out;
  out.bytes.resize(std::max(n, DecodedLen(src.size())));
  DecodeResult r = Decode(out.bytes.data(), src);
  out.bytes.resize(r.n);
  out.err = std::move(r.err);
  return out;
}

DecodeResult Encoding::slowValidate(std::string_view src, std::size_t k) const {
  char scratch[768];
  std::size_t count = k / 4 * 3;
  if (kind_ != Kind::kOther && supportsAVX2()) {
    while (src.size() - k > 31) {
      std::size_t c = decodeAVX2(scratch, sizeof scratch, src.substr(k), kind_ == Kind::kURL);
      if (c == 0) break;
      k += c;
      count += c / 4 * 3;
    }
  }
  if (k == src.size()) return {count, {}};
  std::string_view rest = src.substr(k);
  std::size_t need = DecodedLen(rest.size());
  std::vector<char> big;
  char* out = scratch;
  if (need > sizeof scratch) {
    big.resize(need);
    out = big.data();
  }
  DecodeResult r = decodeRef(out, rest);
  r.n += count;
  if (r.err) {
    r.err =
        corrupt(base::As<CorruptBase64Error>(r.err)->Offset + static_cast<std::int64_t>(k));
  }
  return r;
}

DecodeResult Encoding::ValidateString(std::string_view src) const {
  if (kind_ == Kind::kOther || src.size() < 32) return slowValidate(src, 0);
  Split sp = split(src, padded_);
  const bool url = kind_ == Kind::kURL;
  std::size_t checked = 0;
  if (supportsAVX2()) {
    char scratch[48];
    // Whole 64-character chunks first.
    while (sp.body - checked >= 64) {
      std::size_t c = decodeAVX2(scratch, sizeof scratch, src.substr(checked, 64), url);
      if (c != 64) break;
      checked += 64;
    }
    if (sp.body - checked <= 64) {
      std::size_t from = sp.body >= 64 ? sp.body - 64 : 0;
      std::size_t c = decodeAVX2(scratch, sizeof scratch, src.substr(from, sp.body - from), url);
      if (from + c > checked && from <= checked) checked = from + c;
    }
  }
  if (sp.tail_usable && checked == sp.body) {
    char tail[2];
    std::int64_t k = decodeTail(tail, sp.tail, url ? kTables.url_ : kTables.std_);
    if (k >= 0) return {sp.body / 4 * 3 + static_cast<std::size_t>(k), {}};
  }
  return slowValidate(src, checked / 4 * 4);
}

// ---- kernels ----
#if PELLAM_X86

namespace {

PELLAM_AVX2 inline __m256i encodeBlock(__m256i in, bool url) {
  const __m256i shuf = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0,
                                        2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  in = _mm256_shuffle_epi8(in, shuf);
  __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00));
  __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
  __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0));
  __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
  __m256i idx = _mm256_or_si256(t1, t3);
  // class = max(i - 51, 0) + (i > 25)
  __m256i cls = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
  cls = _mm256_sub_epi8(cls, _mm256_cmpgt_epi8(idx, _mm256_set1_epi8(25)));
  const __m256i off =
      url ? _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -17, 32, 0, 0, 65, 71,
                             -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -17, 32, 0, 0)
          : _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65,
                             71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  return _mm256_add_epi8(idx, _mm256_shuffle_epi8(off, cls));
}

// 24 source bytes as two 12-byte lanes (read without passing the end when `safe` is false).
PELLAM_AVX2 inline __m256i loadBlock(const char* p, bool safe) {
  if (safe) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    return _mm256_set_m128i(hi, lo);
  }
  alignas(32) char tmp[32] = {};
  std::memcpy(tmp, p, 12);
  std::memcpy(tmp + 16, p + 12, 12);
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(tmp));
}

}  // namespace

PELLAM_AVX2 std::size_t encodeAVX2(char* dst, std::size_t dst_len, std::string_view src, bool url) {
  std::size_t len = std::min(src.size() / 3 * 3, dst_len / 4 * 3);
  if (len < 24) return 0;
  const char* s = src.data();
  std::size_t si = 0, di = 0;
  for (; len - si >= 24; si += 24, di += 32) {
    __m256i v = encodeBlock(loadBlock(s + si, src.size() - si >= 28), url);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + di), v);
  }
  if (si < len) {
    // Overlap: encode the last 24 bytes of the prefix again.
    si = len - 24;
    di = si / 3 * 4;
    __m256i v = encodeBlock(loadBlock(s + si, src.size() - si >= 28), url);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + di), v);
    si = len;
  }
  return si;
}

namespace {

// Per-alphabet decoding tables: admissible high halves by low half, and value offsets by high
// half; `special` is the one character whose offset differs within its high half.
struct DecodeLUT {
  __m256i lo_sets, hi_bits, offsets;
  char special;
};

PELLAM_AVX2 DecodeLUT makeLUT(bool url) {
  std::string_view a = url ? kURL : kStd;
  alignas(32) std::uint8_t sets[32] = {}, bits[32] = {};
  alignas(32) std::int8_t offs[32] = {};
  char special = url ? '_' : '/';
  for (int i = 0; i < 64; ++i) {
    auto c = static_cast<unsigned char>(a[i]);
    sets[c & 15] |= static_cast<std::uint8_t>(1u << (c >> 4));
    sets[16 + (c & 15)] = sets[c & 15];
    if (c != static_cast<unsigned char>(special)) {
      offs[c >> 4] = static_cast<std::int8_t>(i - c);
      offs[16 + (c >> 4)] = offs[c >> 4];
    }
  }
  for (int h = 0; h < 8; ++h) bits[h] = bits[16 + h] = static_cast<std::uint8_t>(1u << h);
  return {_mm256_load_si256(reinterpret_cast<const __m256i*>(sets)),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(bits)),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(offs)), special};
}

// Decodes one 32-character block into 24 bytes at out; false when a character is outside the
// alphabet.
PELLAM_AVX2 inline bool decodeBlock(const DecodeLUT& L, const char* at, char* out) {
  __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i hi = _mm256_and_si256(_mm256_srli_epi32(in, 4), _mm256_set1_epi8(0x0F));
  __m256i lo = _mm256_and_si256(in, _mm256_set1_epi8(0x0F));
  __m256i ok =
      _mm256_and_si256(_mm256_shuffle_epi8(L.lo_sets, lo), _mm256_shuffle_epi8(L.hi_bits, hi));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(ok, _mm256_setzero_si256())) != 0) return false;
  __m256i vals = _mm256_add_epi8(in, _mm256_shuffle_epi8(L.offsets, hi));
  __m256i sp = _mm256_cmpeq_epi8(in, _mm256_set1_epi8(L.special));
  vals = _mm256_blendv_epi8(vals, _mm256_set1_epi8(63), sp);
  __m256i ab = _mm256_maddubs_epi16(vals, _mm256_set1_epi32(0x01400140));
  __m256i v = _mm256_madd_epi16(ab, _mm256_set1_epi32(0x00011000));
  v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1,
                                              -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1,
                                              -1, -1));
  v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  alignas(32) char tmp[32];
  _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), v);
  std::memcpy(out, tmp, 24);
  return true;
}

}  // namespace

PELLAM_AVX2 std::size_t decodeAVX2(char* dst, std::size_t dst_len, std::string_view src, bool url) {
  static const DecodeLUT kStdLUT = makeLUT(false), kURLLUT = makeLUT(true);
  const DecodeLUT& L = url ? kURLLUT : kStdLUT;
  const char* s = src.data();
  const std::size_t body = src.size() / 4 * 4;
  std::size_t si = 0, di = 0;
  while (body - si >= 32) {
    if (dst_len - di < 24) return si;
    if (!decodeBlock(L, s + si, dst + di)) return si;
    si += 32;
    di += 24;
  }
  if (si == body || body < 32) return si;
  // 4 to 28 characters remain: decode the last 32 once more, overlapping.
  std::size_t at = body - 32;
  if (at / 4 * 3 + 24 > dst_len) return si;
  if (!decodeBlock(L, s + at, dst + at / 4 * 3)) return si;
  return body;
}

#else

std::size_t encodeAVX2(char*, std::size_t, std::string_view, bool) { return 0; }
std::size_t decodeAVX2(char*, std::size_t, std::string_view, bool) { return 0; }

#endif

}  // namespace pellam::base64
