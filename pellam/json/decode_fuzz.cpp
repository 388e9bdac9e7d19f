// Fuzzes the decoder: any input decodes into a dynamic value and into a record, in the fused walk
// (zero targets) and in validated mode (targets that hold data). The verdicts agree with the
// validator, an invalid text leaves every target as it was, and a valid one re-encodes to the
// text a reference writer gives (numbers as their shortest round-tripping digits, found by
// trying each precision in turn), which decodes and encodes again to the same text; every
// decoded number equals the C library's conversion of its token bit for bit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The shortest %e text that reads back as x, laid out as plain digits below 1e21 and at or above
// 1e-6, with an exponent otherwise.
void referenceNumber(std::string& out, double x) {
  if (x == 0) {
    out += std::signbit(x) ? "-0" : "0";
    return;
  }
  char tmp[40];
  for (int prec = 0; prec < 17; ++prec) {
    std::snprintf(tmp, sizeof tmp, "%.*e", prec, x);
    if (std::strtod(tmp, nullptr) == x) break;
  }
  std::string t(tmp);
  if (t[0] == '-') {
    out.push_back('-');
    t.erase(0, 1);
  }
  const std::size_t e_at = t.find('e');
  std::string digits = t.substr(0, e_at);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int e = std::atoi(t.c_str() + e_at + 1);
  const int n = static_cast<int>(digits.size());
  if (e >= 21 || e < -6) {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += e > 0 ? "e+" : "e-";
    out += std::to_string(e > 0 ? e : -e);
  } else if (e >= n - 1) {
    out += digits + std::string(static_cast<std::size_t>(e - n + 1), '0');
  } else if (e >= 0) {
    out += digits.substr(0, static_cast<std::size_t>(e + 1)) + "." +
           digits.substr(static_cast<std::size_t>(e + 1));
  } else {
    out += "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;
  }
}

// The text the encoder must give for a decoded value: names in byte order (decoded names are
// valid UTF-8, where byte order is code point order), strings as the encoder quotes them alone.
void reference(std::string& out, const base::Dynamic& d) {
  if (d.is_null()) {
    out += "null";
  } else if (d.is_bool()) {
    out += d.as_bool() ? "true" : "false";
  } else if (d.is_double()) {
    referenceNumber(out, d.as_double());
  } else if (d.is_string()) {
    out += *pellam::json::Marshal(base::Dynamic(d.as_string()));
  } else if (d.is_array()) {
    out.push_back('[');
    for (const base::Dynamic& e : d.as_array()) {
      if (out.back() != '[') out.push_back(',');
      reference(out, e);
    }
    out.push_back(']');
  } else if (d.is_object()) {
    std::vector<const base::DynamicObject::Member*> ms;
    for (const auto& m : d.as_object()) ms.push_back(&m);
    std::sort(ms.begin(), ms.end(),
              [](auto* a, auto* b) { return a->first.view() < b->first.view(); });
    out.push_back('{');
    for (const auto* m : ms) {
      if (out.back() != '{') out.push_back(',');
      out += *pellam::json::Marshal(base::Dynamic(m->first.view()));
      out.push_back(':');
      reference(out, m->second);
    }
    out.push_back('}');
  } else {
    std::abort();  // decoding makes no other kind
  }
}

// The number tokens of a valid text, in order, outside strings.
std::vector<std::string_view> numberTokens(std::string_view in) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (c == '"') {
      for (++i; in[i] != '"'; ++i) {
        if (in[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t start = i;
      while (i < in.size() && std::strchr("0123456789+-.eE", in[i]) && in[i] != '\0') ++i;
      out.push_back(in.substr(start, i - start));
    } else {
      ++i;
    }
  }
  return out;
}

void treeNumbers(const base::Dynamic& d, std::vector<double>& out) {
  if (d.is_double()) {
    out.push_back(d.as_double());
  } else if (d.is_array()) {
    for (const base::Dynamic& e : d.as_array()) treeNumbers(e, out);
  } else if (d.is_object()) {
    for (const auto& m : d.as_object()) treeNumbers(m.second, out);
  }
}

// Every number of a decoded tree is the correctly rounded value of its token, bit for bit (the
// C library's conversion is the oracle). Trees that dropped a repeated name's value are skipped.
bool numbersExact(std::string_view in, const base::Dynamic& d) {
  const std::vector<std::string_view> tokens = numberTokens(in);
  std::vector<double> values;
  treeNumbers(d, values);
  if (tokens.size() != values.size()) return true;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const std::string token(tokens[k]);
    const double want = std::strtod(token.c_str(), nullptr);
    if (std::memcmp(&want, &values[k], sizeof want) != 0) return false;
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
    std::string want;
    reference(want, d);
    if (*out != want) std::abort();
    if (!numbersExact(in, d)) std::abort();
    // Objects compare in member order, which encoding sorts: compare the texts instead.
    base::Dynamic again;
    if (!pellam::json::Unmarshal(*out, &again)) std::abort();
    auto out2 = pellam::json::Marshal(again);
    if (!out2 || *out2 != *out) std::abort();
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
