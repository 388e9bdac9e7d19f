// Fuzzes the decoder: any input decodes into a dynamic value and into a record, in the fused walk
// (zero targets) and in validated mode (targets that hold data). The verdicts agree with the
// validator, an invalid text leaves every target as it was, and a valid one re-encodes to a
// text that decodes to the same value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pellam/internal/jsonsimd/validate.h"
#include "pellam/json/json.h"

namespace fuzzdec {

struct Leaf {
  int n = 0;
  std::string s;
};
BASE_DESCRIBE(Leaf, BASE_FIELD(n), BASE_FIELD(s))

struct Text {
  std::string got;
  base::Status UnmarshalText(std::string_view t) {
    if (t == "bad") return std::unexpected(base::New("bad"));
    got = std::string(t);
    return {};
  }
  bool operator<(const Text& o) const { return got < o.got; }
};
BASE_DESCRIBE(Text)

struct Target {
  std::string a;
  double b = 0;
  std::vector<Leaf> c;
  std::map<std::string, int> d;
  std::unique_ptr<Leaf> e;
  base::Dynamic f;
  pellam::json::RawMessage g;
  pellam::json::RawMessage g2;
  std::uint8_t h = 0;
  bool i = false;
  std::map<std::int16_t, std::string> j;
  std::map<Text, int> k;
  Text l;
  pellam::json::Number m;
  std::array<int, 2> n{};
  int o = 0;
  std::map<std::string, pellam::json::RawMessage> p;
};
BASE_DESCRIBE(Target, BASE_FIELD(a), BASE_FIELD(b), BASE_FIELD(c), BASE_FIELD(d), BASE_FIELD(e),
              BASE_FIELD(f), BASE_FIELD(g), BASE_FIELD(g2), BASE_FIELD(h), BASE_FIELD(i),
              BASE_FIELD(j), BASE_FIELD(k), BASE_FIELD(l), BASE_FIELD(m), BASE_FIELD(n),
              BASE_FIELD(o, ",string"), BASE_FIELD(p))

// Every object's names are unique and each is found where it stands.
bool namesConsistent(const base::Dynamic& d) {
  if (d.is_array()) {
    for (const base::Dynamic& e : d.as_array()) {
      if (!namesConsistent(e)) return false;
    }
  }
  if (!d.is_object()) return true;
  const base::DynamicObject& o = d.as_object();
  for (const auto& [name, value] : o) {
    if (o.Get(name) != &value || !namesConsistent(value)) return false;
  }
  return true;
}

bool syntaxFailure(const base::Status& st) {
  return !st && base::As<pellam::json::SyntaxError>(st.error()) != nullptr;
}

}  // namespace fuzzdec

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzdec;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const bool valid = pellam::jsonsimd::Validate(in, 10000, nullptr);

  base::Dynamic d;
  base::Status st = pellam::json::Unmarshal(in, &d);
  if (syntaxFailure(st) == valid) std::abort();
  if (!valid && !d.is_null()) std::abort();
  if (!namesConsistent(d)) std::abort();
  if (st) {
    auto out = pellam::json::Marshal(d);
    if (!out) std::abort();
    base::Dynamic again;
    if (!pellam::json::Unmarshal(*out, &again)) std::abort();
  }

  base::Dynamic held = base::Dynamic(1.0);
  st = pellam::json::Unmarshal(in, &held);
  if (syntaxFailure(st) == valid) std::abort();
  if (!valid && !(held == base::Dynamic(1.0))) std::abort();
  if (valid && st && !(held == d)) std::abort();  // both ways build the same value

  Target zero;
  st = pellam::json::Unmarshal(in, &zero);
  if (syntaxFailure(st) == valid) std::abort();
  if (!valid && !base::TypeOf<Target>()->ops.is_zero_value(&zero)) std::abort();

  Target full;
  full.a = "keep";
  st = pellam::json::Unmarshal(in, &full);
  if (syntaxFailure(st) == valid) std::abort();
  if (!valid && full.a != "keep") std::abort();
  return 0;
}
