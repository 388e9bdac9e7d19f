// A small text assembler for tests, fuzz targets and benchmarks of this package.
//
//   loop:                     a label at the next instruction
//   LoadInt 1 -3              an opcode and its fields by format: A, AB (C optional), ABC, ABx,
//   JmpLt 1 @loop 2           AsBx, sBx; "@label" in a jump field stores label - pc - 1; the
//   GetProp 0 1 3:0           words after the fields are the extra words; "hi:lo" is hi<<16|lo
//   .word 0xCD                a raw word
//   # comment
//
// Bad text throws std::runtime_error naming the line; this is test code only.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zolt/bytecode/bytecode.h"

namespace zolt::bytecode::testasm {

struct Program {
  std::vector<std::uint32_t> code;
  std::map<std::string, std::uint32_t, std::less<>> labels;

  std::uint32_t Label(std::string_view name) const {
    auto it = labels.find(name);
    if (it == labels.end()) throw std::runtime_error("testasm: no label " + std::string(name));
    return it->second;
  }
};

inline Op LookupOp(std::string_view name) {
  for (int i = 0; i < kNumOps; i++) {
    if (name == Name(static_cast<Op>(i))) return static_cast<Op>(i);
  }
  throw std::runtime_error("testasm: unknown opcode " + std::string(name));
}

inline int FieldCount(Format f) {
  switch (f) {
    case Format::FormatNone:
      return 0;
    case Format::FormatA:
    case Format::FormatSBx:
      return 1;
    case Format::FormatAB:
    case Format::FormatABx:
    case Format::FormatAsBx:
      return 2;
    case Format::FormatABC:
      return 3;
  }
  return 0;
}

inline Program Assemble(std::string_view text) {
  struct Line {
    int number;
    std::vector<std::string> tokens;
  };
  std::vector<Line> lines;
  Program p;
  {
    std::istringstream in{std::string(text)};
    std::string raw;
    int number = 0;
    std::uint32_t pc = 0;
    while (std::getline(in, raw)) {
      number++;
      if (auto hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
      std::istringstream ls(raw);
      std::vector<std::string> toks;
      for (std::string t; ls >> t;) toks.push_back(t);
      while (!toks.empty() && toks[0].back() == ':') {
        p.labels[toks[0].substr(0, toks[0].size() - 1)] = pc;
        toks.erase(toks.begin());
      }
      if (toks.empty()) continue;
      if (toks[0] == ".word") {
        pc += static_cast<std::uint32_t>(toks.size() - 1);
      } else {
        Op op = LookupOp(toks[0]);
        int fields = FieldCount(FormatOf(op));
        int extra = static_cast<int>(toks.size()) - 1 - fields;
        if ((op == Op::Call || op == Op::New) && extra > 0) extra--;  // optional C
        if (extra < 0) extra = 0;
        pc += 1 + static_cast<std::uint32_t>(extra);
      }
      lines.push_back({number, std::move(toks)});
    }
  }
  for (const Line& l : lines) {
    const auto pc = static_cast<std::int64_t>(p.code.size());
    auto fail = [&](const std::string& what) {
      throw std::runtime_error("testasm: line " + std::to_string(l.number) + ": " + what);
    };
    auto num = [&](const std::string& t) -> std::int64_t {
      if (t[0] == '@') {
        auto it = p.labels.find(t.substr(1));
        if (it == p.labels.end()) fail("no label " + t);
        return static_cast<std::int64_t>(it->second) - pc - 1;
      }
      if (auto colon = t.find(':'); colon != std::string::npos) {
        return std::stoll(t.substr(0, colon), nullptr, 0) << 16 |
               std::stoll(t.substr(colon + 1), nullptr, 0);
      }
      return std::stoll(t, nullptr, 0);
    };
    if (l.tokens[0] == ".word") {
      for (std::size_t i = 1; i < l.tokens.size(); i++) {
        p.code.push_back(static_cast<std::uint32_t>(num(l.tokens[i])));
      }
      continue;
    }
    Op op = LookupOp(l.tokens[0]);
    int fields = FieldCount(FormatOf(op));
    if (static_cast<int>(l.tokens.size()) - 1 < fields) fail("too few fields");
    std::vector<std::int64_t> f;
    for (int i = 0; i < fields; i++) f.push_back(num(l.tokens[1 + i]));
    std::size_t next = 1 + static_cast<std::size_t>(fields);
    std::uint32_t w = 0;
    auto u8 = [](std::int64_t v) { return static_cast<std::uint8_t>(v); };
    switch (FormatOf(op)) {
      case Format::FormatNone:
        w = EncodeABC(op, 0, 0, 0);
        break;
      case Format::FormatA:
        w = EncodeABC(op, u8(f[0]), 0, 0);
        break;
      case Format::FormatAB: {
        std::int64_t c = 0;
        if ((op == Op::Call || op == Op::New) && next < l.tokens.size()) c = num(l.tokens[next++]);
        w = EncodeABC(op, u8(f[0]), u8(f[1]), u8(c));
        break;
      }
      case Format::FormatABC:
        w = EncodeABC(op, u8(f[0]), u8(f[1]), u8(f[2]));
        break;
      case Format::FormatABx:
        w = EncodeABx(op, u8(f[0]), static_cast<std::uint16_t>(f[1]));
        break;
      case Format::FormatAsBx:
        w = EncodeAsBx(op, u8(f[0]), static_cast<std::int16_t>(f[1]));
        break;
      case Format::FormatSBx:
        w = EncodeSBx(op, static_cast<std::int16_t>(f[0]));
        break;
    }
    p.code.push_back(w);
    for (; next < l.tokens.size(); next++) {
      p.code.push_back(static_cast<std::uint32_t>(num(l.tokens[next])));
    }
  }
  return p;
}

// A function of nregs registers whose code is the assembled text.
inline Function Func(std::string_view text, int nregs = 8) {
  Function fn;
  fn.Name = "f";
  fn.NumRegs = static_cast<std::uint16_t>(nregs);
  fn.Code = Assemble(text).code;
  return fn;
}

inline Const StrConst(std::string s, bool key = true) {
  Const c;
  c.Kind = ConstKind::String;
  c.Str = std::move(s);
  c.IsASCII = true;
  c.Key = key;
  return c;
}

inline Const KindConst(ConstKind k) {
  Const c;
  c.Kind = k;
  return c;
}

}  // namespace zolt::bytecode::testasm
