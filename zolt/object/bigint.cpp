// BigInt cells, their construction from host integers and text, and the conversions to BigInt.
#include "zolt/object/bigint.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zolt/gc/shared_space.h"
#include "zolt/object/bigint_mag.h"
#include "zolt/object/convert.h"
#include "zolt/object/convert_internal.h"
#include "zolt/object/number_text.h"
#include "zolt/object/pending_hooks.h"
#include "zolt/object/realm.h"
#include "zolt/object/shape.h"
#include "zolt/syntax/numbers.h"

namespace zolt::object {

const gc::CellKind BigInt::kKind = {"bigint", nullptr, nullptr, 0, gc::Category::kOther};

namespace {

// The integers -kSmall through kSmall (index = value + kSmall), made once in the process's shared
// space and used by every realm: BigInts are immutable, so sharing them is safe.
constexpr std::int64_t kSmall = 16;
BigInt* smallBigInt(bool negative, std::uint64_t magnitude);

}  // namespace

struct BigIntAccess {
  static BigInt* init(void* mem, bool negative, std::span<const std::uint64_t> mag) {
    auto* b = ::new (mem) BigInt;
    gc::CellAccess::SetKind(b, &BigInt::kKind);
    b->negative_ = negative && !mag.empty();
    b->len_ = static_cast<std::uint32_t>(mag.size());
    if (!mag.empty()) std::memcpy(b->words(), mag.data(), mag.size() * sizeof(std::uint64_t));
    return b;
  }
  static BigInt* make(gc::Heap& heap, bool negative, std::span<const std::uint64_t> mag) {
    std::size_t n = mag.size();
    while (n > 0 && mag[n - 1] == 0) --n;
    if (n == 0 || (n == 1 && mag[0] <= static_cast<std::uint64_t>(kSmall))) {
      return smallBigInt(negative, n == 0 ? 0 : mag[0]);
    }
    void* mem = allocObjectCell(heap, BigInt::kKind, sizeof(BigInt) + n * sizeof(std::uint64_t));
    return init(mem, negative, mag.first(n));
  }
};

namespace {

BigInt* smallBigInt(bool negative, std::uint64_t magnitude) {
  static BigInt* const* const table = [] {
    static BigInt* made[2 * kSmall + 1];
    for (std::int64_t i = -kSmall; i <= kSmall; i++) {
      const std::uint64_t m = static_cast<std::uint64_t>(i < 0 ? -i : i);
      const std::span<const std::uint64_t> words(&m, m == 0 ? 0 : 1);
      auto mem =
          gc::SharedSpace::Process().Allocate(BigInt::kKind, sizeof(BigInt) + words.size_bytes());
      if (!mem) {
        std::fprintf(stderr, "engine: out of memory in the shared space\n");
        std::abort();
      }
      made[i + kSmall] = BigIntAccess::init(*mem, i < 0, words);
    }
    return made;
  }();
  const auto m = static_cast<std::int64_t>(magnitude);
  return table[kSmall + (negative ? -m : m)];
}

}  // namespace

std::int64_t BigInt::BitLength() const { return mag::bitLength(Words()); }

std::uint64_t BigInt::Uint64() const {
  if (len_ == 0) return 0;
  return negative_ ? ~words()[0] + 1 : words()[0];
}

double BigInt::Float64() const {
  double d = mag::toDouble(Words());
  return negative_ ? -d : d;
}

std::string BigInt::ToHostString() const {
  std::string digits = mag::toDecimal(Words());
  return negative_ ? "-" + digits : digits;
}

BigInt* newBigInt(gc::Heap& heap, bool negative, std::span<const std::uint64_t> mag) {
  return BigIntAccess::make(heap, negative, mag);
}

BigInt* bigintOf(gc::Heap& heap, bool negative, std::uint64_t hi, std::uint64_t lo) {
  const std::uint64_t w[2] = {lo, hi};
  return BigIntAccess::make(heap, negative, w);
}

struct BigIntMemo : gc::Cell {
  static const gc::CellKind kKind;
  static constexpr std::size_t kSets = 256;
  static constexpr std::size_t kWays = 4;
  struct Set {
    std::uint64_t lo[kWays];
    std::uint64_t hi[kWays];
    BigInt* b[kWays];
  };
  Set sets[kSets];
};
static_assert(sizeof(BigIntMemo::Set) * BigIntMemo::kSets == 24576);

namespace {

void traceBigIntMemo(void* cell, gc::Visitor& v) {
  for (BigIntMemo::Set& s : static_cast<BigIntMemo*>(cell)->sets) {
    for (BigInt* b : s.b) v.VisitCell(b);
  }
}

constexpr std::uint32_t kMemoCheckMisses = 1024;
constexpr std::uint32_t kMemoBypass = 65536;

}  // namespace

const gc::CellKind BigIntMemo::kKind = {"bigint memo", traceBigIntMemo, nullptr,
                                        sizeof(BigIntMemo), gc::Category::kOther};

BigInt* bigintMemoized(Realm& realm, bool negative, std::uint64_t hi, std::uint64_t lo) {
  if (realm.bigintMemo == nullptr) {
    void* mem = allocObjectCell(realm.heap(), BigIntMemo::kKind, sizeof(BigIntMemo));
    auto* m = ::new (mem) BigIntMemo;
    gc::CellAccess::SetKind(m, &BigIntMemo::kKind);
    std::memset(m->sets, 0, sizeof(m->sets));
    realm.bigintMemo = m;
  }
  negative = negative && (hi | lo) != 0;
  std::uint64_t d = (lo ^ (hi * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
  if (negative) d = ~d;
  BigIntMemo::Set& set = realm.bigintMemo->sets[d >> 56];
  BigIntMemoGate& gate = realm.bigintGate;
  for (std::size_t w = 0; w < BigIntMemo::kWays; w++) {
    if (set.b[w] != nullptr && set.lo[w] == lo && set.hi[w] == hi &&
        set.b[w]->Negative() == negative) {
      gate.hits++;
      return set.b[w];
    }
  }
  BigInt* b = bigintOf(realm.heap(), negative, hi, lo);
  const std::size_t way = gate.misses % BigIntMemo::kWays;
  set.lo[way] = lo;
  set.hi[way] = hi;
  set.b[way] = b;
  if (++gate.misses >= kMemoCheckMisses) {
    if (std::uint64_t{gate.hits} * 7 < gate.misses) gate.skip = kMemoBypass;
    gate.hits = 0;
    gate.misses = 0;
  }
  return b;
}

BigInt* bigintOf(Realm& realm, bool negative, std::uint64_t hi, std::uint64_t lo) {
  if (hi == 0 && lo <= static_cast<std::uint64_t>(kSmall)) return smallBigInt(negative, lo);
  if (realm.bigintGate.skip != 0) {
    realm.bigintGate.skip--;
    return bigintOf(realm.heap(), negative, hi, lo);
  }
  return bigintMemoized(realm, negative, hi, lo);
}

BigInt* bigintOfInt64(Realm& realm, std::int64_t i) {
  const bool neg = i < 0;
  const std::uint64_t m = neg ? ~static_cast<std::uint64_t>(i) + 1 : static_cast<std::uint64_t>(i);
  return bigintOf(realm, neg, 0, m);
}

BigInt* newBigIntInt64(gc::Heap& heap, std::int64_t i) {
  const bool neg = i < 0;
  const std::uint64_t m = neg ? ~static_cast<std::uint64_t>(i) + 1 : static_cast<std::uint64_t>(i);
  return bigintOf(heap, neg, 0, m);
}

BigInt* NewBigIntFromUint64(gc::Heap& heap, std::uint64_t u) { return bigintOf(heap, false, 0, u); }

namespace {

bool allDigits(std::string_view t, int radix) {
  for (char c : t) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10
                                                      : 99;
    if (d >= radix) return false;
  }
  return true;
}

}  // namespace

BigInt* NewBigIntFromDecimal(gc::Heap& heap, std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !allDigits(text, 10)) return nullptr;
  Magnitude m = mag::fromDigits(text, 10);
  if (mag::bitLength(m) > kMaxBigIntBits) return nullptr;
  return newBigInt(heap, neg, m);
}

BigInt* newBigIntConst(gc::Heap& heap, std::string_view text) {
  if (text.size() >= 3 && text.starts_with("0x")) {
    text.remove_prefix(2);
    if (!allDigits(text, 16)) return nullptr;
    Magnitude m = mag::fromDigits(text, 16);
    if (mag::bitLength(m) > kMaxBigIntBits) return nullptr;
    return newBigInt(heap, false, m);
  }
  return NewBigIntFromDecimal(heap, text);
}

std::string bigintDisplayString(const BigInt* b) {
  if (b->BitLength() > 6400) return "<a very large BigInt>";
  return b->ToHostString() + "n";
}

ShortDecimal shortDecimal(std::string_view t) {
  bool neg = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || t.size() > 18) return {0, false};
  std::int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return {0, false};
    v = v * 10 + (c - '0');
  }
  return {neg ? -v : v, true};
}

BigIntParse parseBigIntText(gc::Heap& heap, std::string_view t) {
  if (t.empty()) return {newBigInt(heap, false, {}), 0, true};
  int radix = 10;
  bool neg = false;
  if (t.size() > 2 && t[0] == '0' && ((t[1] | 0x20) == 'b' || (t[1] | 0x20) == 'o' ||
                                      (t[1] | 0x20) == 'x')) {
    char p = static_cast<char>(t[1] | 0x20);
    radix = p == 'b' ? 2 : p == 'o' ? 8 : 16;
    t.remove_prefix(2);
  } else if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || !allDigits(t, radix)) return {nullptr, 0, false};
  while (t.size() > 1 && t[0] == '0') t.remove_prefix(1);
  const double bitsPerDigit = radix == 2 ? 1 : radix == 8 ? 3 : radix == 16 ? 4 : std::log2(10.0);
  const int sign = neg ? -1 : 1;
  if (static_cast<double>(t.size() - 1) * bitsPerDigit >= static_cast<double>(kMaxBigIntBits)) {
    return {nullptr, sign, true};
  }
  Magnitude m = mag::fromDigits(t, radix);
  if (mag::bitLength(m) > kMaxBigIntBits) return {nullptr, sign, true};
  return {newBigInt(heap, neg, m), 0, true};
}

// --- the hooks of the conversions and comparisons ---

bool bigintEquals(Value a, Value b) {
  const BigInt* x = AsBigInt(a);
  const BigInt* y = AsBigInt(b);
  return x == y || (x->Negative() == y->Negative() && mag::compare(x->Words(), y->Words()) == 0);
}

int bigintCompare(Value a, Value b) {
  const BigInt* x = AsBigInt(a);
  const BigInt* y = AsBigInt(b);
  if (x->Negative() != y->Negative()) return x->Negative() ? -1 : 1;
  int c = mag::compare(x->Words(), y->Words());
  return x->Negative() ? -c : c;
}

bool bigintIsZero(Value b) { return AsBigInt(b)->IsZero(); }

namespace {

// -1, 0 or 1 as the BigInt is below, equal to or above the number (not NaN).
int compareBigIntNumber(const BigInt* b, double x) {
  if (std::isinf(x)) return x > 0 ? -1 : 1;
  const int bs = b->IsZero() ? 0 : b->Negative() ? -1 : 1;
  const int xs = x == 0 ? 0 : x < 0 ? -1 : 1;
  if (bs != xs) return bs < xs ? -1 : 1;
  if (bs == 0) return 0;
  bool fraction = false;
  Magnitude fl = mag::fromDouble(x, fraction);
  int c = mag::compare(b->Words(), fl);
  if (c == 0 && fraction) c = -1;  // |b| = floor(|x|) < |x|
  return bs < 0 ? -c : c;
}

}  // namespace

bool bigIntEqualsNumber(Value b, double x) {
  return !std::isnan(x) && compareBigIntNumber(AsBigInt(b), x) == 0;
}

std::uint8_t lessBigIntNumber(Value b, bool reversed, double x) {
  if (std::isnan(x)) return 255;
  int c = compareBigIntNumber(AsBigInt(b), x);
  return reversed ? (c > 0 ? 1 : 0) : (c < 0 ? 1 : 0);
}

base::Result<String*> bigintToString(Realm& realm, Value b) {
  return mag::polled(realm, [&]() -> base::Result<String*> {
    return asciiString(realm.heap(), AsBigInt(b)->ToHostString());
  });
}

base::Result<ParsedBigInt> parseBigInt(Realm& realm, String* s) {
  if (s->Len() > 1024) {
    if (auto st = pollInterrupt(realm); !st) return std::unexpected(st.error());
  }
  String* t = TrimJSWhitespace(realm.heap(), s);
  flatten(t);
  FlatView v = flatOf(t);
  if (!v.ascii()) return ParsedBigInt{Undefined(), false, 0};
  auto parsed = mag::polled(realm, [&]() -> base::Result<BigIntParse> {
    return parseBigIntText(realm.heap(), v.ascii_bytes());
  });
  if (!parsed) return std::unexpected(parsed.error());
  const BigIntParse p = *parsed;
  if (!p.ok) return ParsedBigInt{Undefined(), false, 0};
  if (p.overflow != 0) return ParsedBigInt{Undefined(), true, p.overflow};
  return ParsedBigInt{BigIntValue(p.value), true, 0};
}

// --- conversions to BigInt ---

base::Result<BigInt*> ToBigInt(Realm& realm, Value v) {
  auto prim = ToPrimitive(realm, v, HintNumber);
  if (!prim) return std::unexpected(prim.error());
  const Value p = *prim;
  switch (TypeOf(p)) {
    case TypeBoolean:
      return newBigIntInt64(realm.heap(), AsBool(p) ? 1 : 0);
    case TypeString: {
      String* s = AsString(p);
      if (s->Len() < 20) {
        flatten(s);
        FlatView fv = flatOf(s);
        if (fv.ascii()) {
          ShortDecimal d = shortDecimal(fv.ascii_bytes());
          if (d.ok) return bigintOfInt64(realm, d.value);
        }
      }
      auto parsed = parseBigInt(realm, s);
      if (!parsed) return std::unexpected(parsed.error());
      if (parsed->valid && parsed->tooBig != 0) {
        return std::unexpected(realm.NewError(KindRangeError, "Maximum BigInt size exceeded"));
      }
      if (!parsed->valid) {
        return std::unexpected(
            realm.NewError(KindSyntaxError, "Cannot convert %s to a BigInt", {ValueString(p)}));
      }
      return AsBigInt(parsed->value);
    }
    case TypeBigInt:
      return AsBigInt(p);
    default:
      return std::unexpected(
          realm.NewError(KindTypeError, "Cannot convert %s to a BigInt", {ValueString(p)}));
  }
}

base::Result<std::int64_t> ToBigInt64(Realm& realm, Value v) {
  auto b = ToBigInt(realm, v);
  if (!b) return std::unexpected(b.error());
  return (*b)->Int64();
}

base::Result<std::uint64_t> ToBigUint64(Realm& realm, Value v) {
  auto b = ToBigInt(realm, v);
  if (!b) return std::unexpected(b.error());
  return (*b)->Uint64();
}

base::Result<BigInt*> numberToBigInt(Realm& realm, double x) {
  if (!std::isfinite(x) || std::trunc(x) != x) {
    return std::unexpected(realm.NewError(
        KindRangeError,
        "The number %s cannot be converted to a BigInt because it is not an integer",
        {syntax::NumberToHostString(x)}));
  }
  if (std::fabs(x) < 9223372036854775808.0) {
    return bigintOfInt64(realm, static_cast<std::int64_t>(x));
  }
  bool fraction = false;
  Magnitude m = mag::fromDouble(x, fraction);
  return newBigInt(realm.heap(), x < 0, m);
}

}  // namespace zolt::object
