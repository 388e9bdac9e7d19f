// Fuzz support for lazy host values: random host trees of the six shared container shapes and
// plain scalars, read from fuzzer bytes, and the harness realm the targets share.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "zolt/compiler/compiler_testing.h"
#include "pellam/json/json.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/host_lazy.h"
#include "zolt/gc/heap.h"

namespace zolt::engine::testing {

struct FuzzInput {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) return 0;
    n--;
    return *p++;
  }
  std::uint64_t word(int bytes) {
    std::uint64_t w = 0;
    for (int i = 0; i < bytes; i++) w = (w << 8) | byte();
    return w;
  }
};

// Host trees: keys and texts from a table that holds the interesting cases (index keys, the
// "toJSON" key, escapes, non-ASCII and, unless `validText`, invalid UTF-8) or a few random
// bytes; containers sometimes absent, empty or shared with an earlier one.
class HostTreeGen {
 public:
  // With rawJSON, values may also be raw JSON text (always valid JSON, in odd spellings).
  HostTreeGen(FuzzInput in, bool validText, bool rawJSON = false)
      : in_(in), validText_(validText), rawJSON_(rawJSON) {}

  // Whether a raw JSON value was made.
  bool madeRaw() const { return madeRaw_; }

  // A container of one of the six shapes (the root of a lazy value).
  base::Dynamic container(int depth) {
    const std::uint8_t k = in_.byte();
    if ((k & 0xC0) == 0xC0 && !made_.empty()) return made_[in_.byte() % made_.size()];
    base::Dynamic d;
    switch (k % 6) {
      case 0: {
        if ((k & 0x30) == 0x30) return base::Dynamic::Box(std::shared_ptr<const HostAnyMap>());
        HostAnyMap m;
        const int n = count(depth);
        for (int i = 0; i < n; i++) m[text(true)] = value(depth + 1);
        d = base::Dynamic::Box(std::make_shared<const HostAnyMap>(std::move(m)));
        break;
      }
      case 1: {
        HostTextMap m;
        const int n = count(depth);
        for (int i = 0; i < n; i++) m[text(true)] = text(false);
        d = base::Dynamic::Box(std::make_shared<const HostTextMap>(std::move(m)));
        break;
      }
      case 2: {
        HostListMap m;
        const int n = count(depth);
        for (int i = 0; i < n; i++) m[text(true)] = texts();
        d = base::Dynamic::Box(std::make_shared<const HostListMap>(std::move(m)));
        break;
      }
      case 3: {
        if ((k & 0x30) == 0x30) return base::Dynamic::Box(std::shared_ptr<const HostAnyList>());
        HostAnyList l;
        const int n = count(depth);
        for (int i = 0; i < n; i++) l.push_back(value(depth + 1));
        d = base::Dynamic::Box(std::make_shared<const HostAnyList>(std::move(l)));
        break;
      }
      case 4:
        d = base::Dynamic::Box(std::make_shared<const HostTextList>(texts()));
        break;
      default: {
        HostMapList l;
        const int n = count(depth);
        for (int i = 0; i < n; i++) {
          const std::uint8_t b = in_.byte();
          if (b % 5 == 0) {
            l.push_back(nullptr);
            continue;
          }
          HostAnyMap m;
          const int keys = b % 4;
          for (int j = 0; j < keys; j++) m[text(true)] = value(depth + 2);
          l.push_back(std::make_shared<const HostAnyMap>(std::move(m)));
        }
        d = base::Dynamic::Box(std::make_shared<const HostMapList>(std::move(l)));
        break;
      }
    }
    made_.push_back(d);
    return d;
  }

  base::Dynamic value(int depth) {
    const std::uint8_t k = in_.byte();
    switch (k % (depth > 5 ? 8 : 12)) {
      case 0: return base::Dynamic();
      case 1: return base::Dynamic((k & 0x10) != 0);
      case 2: {
        const std::uint64_t w = in_.word((k & 0x10) != 0 ? 8 : 1);
        return base::Dynamic(static_cast<long long>((k & 0x20) != 0 ? 0 - w : w));
      }
      case 3: {
        static const double table[] = {std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       -0.0, 0.1, 1e21, 5e-7, 123.456, 1.0, -2.5};
        if ((k & 0x10) != 0) return base::Dynamic(table[in_.byte() % std::size(table)]);
        double d = 0;
        const std::uint64_t w = in_.word(8);
        std::memcpy(&d, &w, sizeof d);
        return base::Dynamic(d);
      }
      case 4: return base::Dynamic(text(false));
      case 5: return base::Dynamic(static_cast<unsigned long long>(in_.word((k & 0x10) != 0 ? 8 : 2)));
      case 6: {
        float f = 0;
        const auto w = static_cast<std::uint32_t>(in_.word(4));
        std::memcpy(&f, &w, sizeof f);
        return (k & 0x10) != 0 ? base::Dynamic::Box(f) : base::Dynamic::Box(static_cast<std::int16_t>(w));
      }
      case 7:
        if (!rawJSON_) return base::Dynamic(text(false));
        madeRaw_ = true;
        return base::Dynamic::Box(pellam::json::RawMessage(base::DynamicText(space() + raw(depth) + space())));
      default: return container(depth);
    }
  }

  std::string text(bool /*key*/) {
    static const char* const table[] = {
        "a", "b", "c", "ab", "10", "2", "0", "01", "4294967294", "4294967295", "toJSON", "",
        "q\"t", "tab\t", "back\\", "\x01", "\xc3\xa9", "\xf0\x9f\x98\x80", "z\xe2\x80\xa8", "\xff",
        "a\xed\xa0\x80", "length", "__proto__"};
    const std::uint8_t k = in_.byte();
    std::string s;
    if (k < 200) {
      s = table[k % std::size(table)];
    } else {
      const int n = k % 5;
      for (int i = 0; i < n; i++) s += static_cast<char>(in_.byte() % (validText_ ? 0x80 : 0x100));
    }
    // Checked texts stay valid UTF-8 (the table's other multi-byte entries are valid).
    if (validText_ && (s.find('\xff') != std::string::npos || s.find('\xed') != std::string::npos)) {
      s = "x";
    }
    return s;
  }

 private:
  int count(int depth) { return depth > 5 ? 0 : in_.byte() % 6; }

  std::vector<std::string> texts() {
    std::vector<std::string> l;
    const int n = in_.byte() % 4;
    for (int i = 0; i < n; i++) l.push_back(text(false));
    return l;
  }

  std::string space() {
    static const char* const table[] = {"", "", " ", "\n\t", "\r\n  "};
    return table[in_.byte() % std::size(table)];
  }

  // One JSON value: white space, escapes, repeated and index keys, numbers in every spelling.
  std::string raw(int depth) {
    static const char* const numbers[] = {"0", "-0", "1E2", "2.50", "1e400", "-12.5e-3",
                                          "123456789012345678901", "7"};
    static const char* const strings[] = {"\"a\"", "\"\\u0041\\/\"", "\"\xff\"", "\"\\ud800\"",
                                          "\"<&>\\n\"", "\"\"", "\"\xc3\xa9\""};
    static const char* const keys[] = {"\"a\"", "\"b\"", "\"10\"", "\"0\"", "\"toJSON\"",
                                       "\"__proto__\"", "\"\\u0061\"", "\"\xc3\xa9\""};
    const std::uint8_t k = in_.byte();
    switch (k % (depth > 5 ? 3 : 5)) {
      case 0: return numbers[in_.byte() % std::size(numbers)];
      case 1: return strings[in_.byte() % std::size(strings)];
      case 2: return (k & 0x10) != 0 ? "true" : (k & 0x20) != 0 ? "false" : "null";
      default: {
        const bool obj = k % 5 == 3;
        std::string out(1, obj ? '{' : '[');
        const int n = in_.byte() % 5;
        for (int i = 0; i < n; i++) {
          if (i > 0) out += ',';
          out += space();
          if (obj) out += std::string(keys[in_.byte() % std::size(keys)]) + space() + ':' + space();
          out += raw(depth + 1) + space();
        }
        return out + (obj ? '}' : ']');
      }
    }
  }

  FuzzInput in_;
  bool validText_;
  bool rawJSON_;
  bool madeRaw_ = false;
  std::vector<base::Dynamic> made_;
};

// One realm for the whole fuzzing process, with the script helpers compiled into it.
struct FuzzHarness {
  gc::Heap heap;
  std::unique_ptr<Realm> realm;
  explicit FuzzHarness(const std::string& helpers) {
    auto r = NewRealmWith(heap);
    if (!r) Fail("realm: " + r.error().message());
    realm = std::move(*r);
    auto compiled = compiler::testing::compileSource(helpers, false);
    if (!compiled) Fail("helpers: " + compiled.error().message());
    if (auto v = RunScript(*realm, *compiled); !v) Fail("helpers: " + v.error().message());
  }
  Value global(const char* name) {
    auto [v, found] = realm->GetGlobal(name);
    if (!found) Fail(std::string("no global ") + name);
    return v;
  }
  [[noreturn]] static void Fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
  }
};

}  // namespace zolt::engine::testing
