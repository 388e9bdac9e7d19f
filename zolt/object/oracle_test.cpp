// Differential tests on a fixed sample: number text and host UTF-8 against node, half-precision
// floats against numpy. Skipped when the oracle is not installed.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zolt/gc/heap.h"
#include "zolt/object/number_text.h"
#include "zolt/object/string.h"
#include "zolt/syntax/numbers.h"

namespace zolt::object {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = DORVEL_SOURCE_ROOT;

#ifdef _WIN32
constexpr const char* kQuiet = " > NUL 2>&1";
#else
constexpr const char* kQuiet = " > /dev/null 2>&1";
#endif

fs::path tempPath(const std::string& name) {
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  return fs::temp_directory_path() / ("zolt-object-" + name + "-" + std::to_string(stamp));
}

std::vector<std::string> readLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string hex64(std::uint64_t v) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// A fixed xorshift sequence, so that every run checks the same sample.
struct Rng {
  std::uint64_t s = 0x2545F4914F6CDD1D;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Doubles that stress the formatter: random bits, short decimals, integers around 2^53 and
// 1e21, powers of ten and their neighbours, subnormals.
std::vector<double> sampleDoubles(int count) {
  Rng rng;
  std::vector<double> xs;
  for (int e = -325; e <= 309; e++) {
    double p = std::pow(10.0, e);
    xs.push_back(p);
    xs.push_back(std::nextafter(p, 0.0));
    xs.push_back(std::nextafter(p, INFINITY));
    xs.push_back(-p);
  }
  for (double b : {9007199254740992.0, 1e21, 1e-7, 1e-6, 5e-324, 2.2250738585072014e-308}) {
    double x = b;
    for (int i = 0; i < 8; i++) {
      xs.push_back(x);
      x = std::nextafter(x, INFINITY);
    }
  }
  while (static_cast<int>(xs.size()) < count) {
    const std::uint64_t r = rng.next();
    double x;
    switch (r % 4) {
      case 0:
        x = std::bit_cast<double>(rng.next());
        break;
      case 1:
        x = static_cast<double>(rng.next() % 100000000) /
            std::pow(10.0, static_cast<double>(r % 25));
        break;
      case 2:
        x = std::ldexp(static_cast<double>(rng.next() >> 11), static_cast<int>(r % 300) - 150);
        break;
      default:
        x = std::bit_cast<double>(rng.next() & 0x800FFFFFFFFFFFFF);  // subnormals
        break;
    }
    if (!std::isnan(x)) xs.push_back(x);
  }
  return xs;
}

// Decimal texts near rounding boundaries: the shortest text of a double, and the same with a
// digit appended or a halfway point.
std::vector<std::string> sampleTexts(const std::vector<double>& xs) {
  Rng rng;
  std::vector<std::string> ts;
  for (double x : xs) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    ts.push_back(buf);
    std::snprintf(buf, sizeof buf, "%.25e", x);
    ts.push_back(buf);
    if (ts.size() % 7 == 0) ts.push_back(std::string(" \t") + buf + "\n");
  }
  for (const char* t : {"1e400",
                        "-1e400",
                        "1e-400",
                        "2.4703282292062328e-324",
                        "2.4703282292062327e-324",
                        "0x1F",
                        "0b101",
                        "0o777",
                        ".5",
                        "5.",
                        "+.5e1",
                        "-0",
                        "Infinity",
                        "-Infinity",
                        "1_0",
                        "",
                        "  ",
                        "0x",
                        "1e",
                        ".e1"}) {
    ts.push_back(t);
  }
  return ts;
}

std::string tail(const std::string& s) { return s.size() > 30 ? s.substr(s.size() - 30) : s; }

bool nodeAvailable() { return std::system((std::string("node --version") + kQuiet).c_str()) == 0; }

TEST(Oracle, NumberTextAgainstNode) {
  if (!nodeAvailable()) GTEST_SKIP() << "node is not available";
  gc::Heap heap;
  const std::vector<double> xs = sampleDoubles(200000);
  const std::vector<std::string> texts =
      sampleTexts(std::vector<double>(xs.begin(), xs.begin() + 50000));
  Rng rng;
  std::vector<std::u16string> unitSeqs;
  for (int i = 0; i < 5000; i++) {
    std::u16string u;
    const int len = static_cast<int>(rng.next() % 8);
    for (int j = 0; j < len; j++) {
      static constexpr char16_t kPick[] = {u'a',   0xE9,   0x800,  0xD800, 0xDBFF,
                                           0xDC00, 0xDFFF, 0xFFFD, 0x7F};
      u.push_back(kPick[rng.next() % 9]);
    }
    unitSeqs.push_back(u);
  }

  const fs::path in = tempPath("numbers-in"), out = tempPath("numbers-out");
  {
    std::ofstream f(in);
    for (double x : xs) f << "N " << hex64(std::bit_cast<std::uint64_t>(x)) << "\n";
    for (const auto& t : texts) {
      if (t.find('\n') == std::string::npos) f << "S " << t << "\n";
    }
    for (std::size_t i = 0; i < 20000; i++) {
      f << "R " << (2 + i % 35) << " " << hex64(std::bit_cast<std::uint64_t>(xs[i * 7 % xs.size()]))
        << "\n";
    }
    for (std::size_t i = 0; i < 20000; i++) {
      const double x = xs[i * 7 % xs.size()];
      if (x == 0 || !std::isfinite(x) || 2 + i % 35 == 10) continue;
      f << "V " << (2 + i % 35) << " " << hex64(std::bit_cast<std::uint64_t>(x)) << " "
        << NumberToStringRadix(static_cast<int>(2 + i % 35), x) << "\n";
    }
    for (const auto& u : unitSeqs) {
      f << "U ";
      for (char16_t c : u) {
        char b[5];
        std::snprintf(b, sizeof b, "%04x", static_cast<unsigned>(c));
        f << b;
      }
      f << "\n";
    }
  }
  const std::string cmd = "node \"" + (kRoot / "zolt/object/number_oracle.mjs").string() + "\" \"" +
                          in.string() + "\" \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::vector<std::string> answers = readLines(out);
  std::size_t a = 0;
  int bad = 0;
  for (double x : xs) {
    ASSERT_LT(a, answers.size());
    const std::string mine = NumberToString(heap, x)->HostString();
    if (mine != answers[a] && bad++ < 10)
      ADD_FAILURE() << "String(" << x << "): " << mine << " vs " << answers[a];
    a++;
  }
  for (const auto& t : texts) {
    if (t.find('\n') != std::string::npos) continue;
    const double mine = StringToNumber(asciiString(heap, t));
    const std::string got = std::isnan(mine) ? "nan" : hex64(std::bit_cast<std::uint64_t>(mine));
    if (got != answers[a] && bad++ < 20)
      ADD_FAILURE() << "Number(\"" << t << "\"): " << got << " vs " << answers[a];
    a++;
  }
  // Radix output: node's digit generation is not the shortest exact one (its digits do not
  // always read back as the value), so disagreements are listed, and every text of ours is
  // checked exactly to round back to its double.
  int radixDiffer = 0;
  std::string examples;
  for (std::size_t i = 0; i < 20000; i++, a++) {
    const int radix = static_cast<int>(2 + i % 35);
    const double x = xs[i * 7 % xs.size()];
    const std::string mine = NumberToStringRadix(radix, x);
    if (mine != answers[a] && radixDiffer++ < 5) {
      examples += "\n  (" + hex64(std::bit_cast<std::uint64_t>(x)) + ").toString(" +
                  std::to_string(radix) + "): ..." + tail(mine) + " vs ..." + tail(answers[a]);
    }
  }
  std::printf("radix output differs from node for %d of 20000 values:%s\n", radixDiffer,
              examples.c_str());
  for (std::size_t i = 0; i < 20000; i++) {
    const double x = xs[i * 7 % xs.size()];
    if (x == 0 || !std::isfinite(x) || 2 + i % 35 == 10) continue;
    if (answers[a] != "ok" && bad++ < 40) {
      ADD_FAILURE() << "toString(" << (2 + i % 35) << ") of " << x << " does not round back";
    }
    a++;
  }
  for (const auto& u : unitSeqs) {
    std::string hex;
    for (unsigned char c : utf16ToHostString(u)) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    if (hex != answers[a] && bad++ < 30)
      ADD_FAILURE() << "utf8 of sequence " << a << ": " << hex << " vs " << answers[a];
    a++;
  }
  EXPECT_EQ(bad, 0);
  fs::remove(in);
  fs::remove(out);
}

TEST(Oracle, Float16AgainstNumpy) {
#ifdef _WIN32
  GTEST_SKIP() << "numpy oracle runs on the Linux side";
#else
  const char* python = "/usr/bin/python3";
  if (std::system((std::string(python) + " -c \"import numpy\"" + kQuiet).c_str()) != 0) {
    GTEST_SKIP() << "numpy is not available: run scripts/deps.sh";
  }
  const std::vector<double> xs = sampleDoubles(50000);
  std::vector<double> near;
  // Values around every half-precision pattern and the halfway points between them.
  for (int h = 0; h < 0x7C00; h += 3) {
    const double d = float16ToFloat64(static_cast<std::uint16_t>(h));
    const double e = float16ToFloat64(static_cast<std::uint16_t>(h + 1));
    const double mid = (d + e) / 2;
    for (double v : {mid, std::nextafter(mid, 0.0), std::nextafter(mid, INFINITY), -mid})
      near.push_back(v);
  }
  const fs::path in = tempPath("f16-in"), out = tempPath("f16-out");
  {
    std::ofstream f(in);
    for (double x : xs) f << hex64(std::bit_cast<std::uint64_t>(x)) << "\n";
    for (double x : near) f << hex64(std::bit_cast<std::uint64_t>(x)) << "\n";
    f << hex64(0x7FF8000000000000) << "\n";
  }
  const std::string cmd = std::string(python) + " \"" +
                          (kRoot / "zolt/object/float16_oracle.py").string() + "\" < \"" +
                          in.string() + "\" > \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::vector<std::string> answers = readLines(out);
  ASSERT_EQ(answers.size(), 65536 + xs.size() + near.size() + 1);
  int bad = 0;
  for (int h = 0; h < 65536; h++) {
    const double mine = float16ToFloat64(static_cast<std::uint16_t>(h));
    const std::uint64_t theirs = std::stoull(answers[h], nullptr, 16);
    const bool ok = std::isnan(mine) ? std::isnan(std::bit_cast<double>(theirs))
                                     : std::bit_cast<std::uint64_t>(mine) == theirs;
    if (!ok && bad++ < 10) ADD_FAILURE() << "pattern " << h << ": " << mine;
  }
  std::size_t a = 65536;
  std::vector<double> all = xs;
  all.insert(all.end(), near.begin(), near.end());
  all.push_back(std::bit_cast<double>(std::uint64_t{0x7FF8000000000000}));
  for (double x : all) {
    const unsigned mine = float64ToFloat16(x);
    unsigned theirs = static_cast<unsigned>(std::stoul(answers[a++], nullptr, 16));
    // numpy keeps a NaN's payload bits; the engine gives the one quiet NaN.
    if (std::isnan(x)) theirs = (theirs & 0x8000) | 0x7E00;
    if (mine != theirs && bad++ < 20)
      ADD_FAILURE() << "float16(" << x << "): " << std::hex << mine << " vs " << theirs;
  }
  EXPECT_EQ(bad, 0);
  fs::remove(in);
  fs::remove(out);
#endif
}

}  // namespace
}  // namespace zolt::object
