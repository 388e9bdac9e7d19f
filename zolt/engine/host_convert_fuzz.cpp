// libFuzzer target: random host values (Dynamic scalars, texts, arrays and objects, shared boxed
// containers, byte lists, big integers, typed maps and lists, raw JSON and JSON number text) go
// to script with FromHost and back with ToHostStrict. Neither may fail on a value the generator
// keeps within the limits; where the trip is exact (no float32, no integer past 2^53, valid
// UTF-8, no raw JSON or number text), the JSON library's text of the result equals that of the
// input.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "pellam/json/json.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/host_convert.h"
#include "zolt/engine/host_lazy_testing.h"
#include "zolt/gc/heap.h"

namespace {

using base::Dynamic;
using zolt::engine::testing::FuzzInput;

class Gen {
 public:
  explicit Gen(FuzzInput in) : in_(in) {}
  bool exact = true;

  Dynamic value(int depth) {
    const std::uint8_t k = in_.byte();
    switch (k % (depth > 6 ? 6 : 14)) {
      case 0: return Dynamic();
      case 1: return Dynamic((k & 0x10) != 0);
      case 2: {
        const auto i = static_cast<std::int64_t>(in_.word(8));
        if (i > (std::int64_t{1} << 53) || i < -(std::int64_t{1} << 53)) exact = false;
        return Dynamic(static_cast<long long>(i));
      }
      case 3: {
        double d = 0;
        const std::uint64_t w = in_.word(8);
        std::memcpy(&d, &w, sizeof d);
        if (d != d || d - d != 0) d = static_cast<double>(static_cast<std::int32_t>(w));
        // An integral double past 2^53 comes back as an integer with other digits.
        if (std::trunc(d) == d && std::fabs(d) > 9007199254740992.0) exact = false;
        return Dynamic(d);
      }
      case 4: return Dynamic(text());
      case 5: return Dynamic(static_cast<unsigned long long>(in_.word(1)));
      case 6: {
        base::DynamicArray a;
        const int n = in_.byte() % 6;
        for (int i = 0; i < n; i++) a.push_back(value(depth + 1));
        return Dynamic(std::move(a));
      }
      case 7: {
        base::DynamicObject o;
        const int n = in_.byte() % 6;
        for (int i = 0; i < n; i++) o.Set(base::DynamicText(text()), value(depth + 1));
        return Dynamic(std::move(o));
      }
      case 8: {
        // A boxed container, placed again later by case 9.
        base::DynamicObject o;
        const int n = in_.byte() % 4;
        for (int i = 0; i < n; i++) o.Set(base::DynamicText(text()), value(depth + 1));
        shared_.push_back(Dynamic::FromBoxed(base::TypeOf<base::DynamicObject>(),
                                             std::make_shared<base::DynamicObject>(std::move(o))));
        return shared_.back();
      }
      case 9: return shared_.empty() ? Dynamic() : shared_[in_.byte() % shared_.size()];
      case 10: {
        std::vector<std::uint8_t> b(in_.byte() % 9);
        for (auto& c : b) c = in_.byte();
        return Dynamic::Box(std::move(b));
      }
      case 11: {
        zolt::engine::BigInteger big;
        big.negative = (k & 0x20) != 0;
        for (int i = in_.byte() % 4; i > 0; i--) big.magnitude.push_back(in_.word(8));
        while (!big.magnitude.empty() && big.magnitude.back() == 0) big.magnitude.pop_back();
        if (big.magnitude.empty()) big.negative = false;
        return Dynamic::Box(std::move(big));
      }
      case 12: {
        std::map<std::string, std::vector<int>> m;
        for (int i = in_.byte() % 4; i > 0; i--) m[text()].push_back(static_cast<int>(in_.word(2)));
        return Dynamic::Box(std::move(m));
      }
      default: {
        const std::uint8_t which = in_.byte() % 3;
        exact = false;
        if (which == 0) return Dynamic::Box(static_cast<float>(static_cast<std::int16_t>(in_.word(2))) / 8);
        std::string t = text();
        if (which == 1) return Dynamic::Box(pellam::json::Number(t));
        return Dynamic::Box(pellam::json::RawMessage(base::DynamicText(t)));
      }
    }
  }

 private:
  std::string text() {
    std::string s;
    for (int n = in_.byte() % 12; n > 0; n--) s.push_back(static_cast<char>(in_.byte()));
    if (!base::utf8::Valid(s)) exact = false;
    return s;
  }

  FuzzInput in_;
  std::vector<Dynamic> shared_;
};

struct Harness {
  zolt::gc::Heap heap;
  std::unique_ptr<zolt::engine::Realm> realm;
  Harness() {
    auto r = zolt::engine::NewRealmWith(heap);
    if (!r) fail("realm: " + r.error().message());
    realm = std::move(*r);
  }
  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness h;
  Gen gen(FuzzInput{data, size});
  const Dynamic in = gen.value(0);
  auto v = zolt::engine::FromHost(*h.realm, in);
  if (!v) {
    // Only the generator's inexact kinds may be refused (bad number or JSON text).
    if (gen.exact) Harness::fail("FromHost: " + v.error().message());
    return 0;
  }
  auto out = zolt::engine::ToHostStrict(*h.realm, *v);
  if (!out) Harness::fail("ToHostStrict: " + out.error().message());
  if (!gen.exact) return 0;
  auto want = pellam::json::Marshal(in);
  auto got = pellam::json::Marshal(*out);
  if (!want || !got) Harness::fail("Marshal failed");
  if (*want != *got) Harness::fail("round trip differs:\n  " + *want + "\n  " + *got);
  return 0;
}
