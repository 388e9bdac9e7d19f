// The 32-bit instruction word, the opcodes and their static properties. Everything here derives
// from the one table in opcodes.def.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zolt::bytecode {

// Op is the opcode byte of an instruction word. Codes 0-204 are defined, 205-255 invalid.
enum class Op : std::uint8_t {
#define OP(code, name, ...) name = code,
#include "zolt/bytecode/opcodes.def"
#undef OP
};

inline constexpr int kNumOps = 0
#define OP(...) +1
#include "zolt/bytecode/opcodes.def"
#undef OP
    ;
static_assert(kNumOps == 205);

// Format tells which fields of the instruction word an opcode uses.
enum class Format : std::uint8_t {
  FormatNone = 0,
  FormatA = 1,
  FormatAB = 2,
  FormatABC = 3,
  FormatABx = 4,
  FormatAsBx = 5,
  FormatSBx = 6,
};

// The operand constraint of an opcode that the register verifier enforces.
enum class Check : std::uint8_t {
  None,
  CBx,      // Bx names a regular-expression or string constant
  ReX,      // X0's low half names a regular-expression constant, its high half is a register
  KeyX,     // X0's low half names a property-name constant
  KeyXW,    // the whole X0 names a property-name constant
  SnuX,     // the whole X0 names a string, null or undefined constant
  KeysC,    // C >= 1 property-name constants from X0's low half on
  LitX,     // X0's high half counts literal constants from its low half on
  EnvX,     // the right operand is a register or a slot of the innermost environment
  DepthB,   // B is the environment depth the opcode's name carries
  MapB,     // MapArguments' B
  ApplyB,   // ApplyArguments reads the forwarded arguments register
  ArgsB,    // ArgsLen/ArgsGet read the forwarded arguments register
  CallC,    // Call/New flags in C
  ConstBx,  // Bx names a constant of the pool
  ChildBx,  // Bx names an entry of Children
  TmplX,    // X0's low half names a template constant
};

// The kind of value an instruction leaves in or requires of a register.
enum class RegKind : std::uint8_t {
  Any = 0,
  Object = 1,
  Array = 2,
  ForInIndex = 3,
};
std::string String(RegKind k);

// The properties a value of kind k has, one bit each: bit 0 is an object, bit 1 is an array,
// bit 2 is a for-in index. An array is also an object.
constexpr std::uint32_t KindProperties(RegKind k) {
  switch (k) {
    case RegKind::Any:
      return 0;
    case RegKind::Object:
      return 1;
    case RegKind::Array:
      return 3;
    case RegKind::ForInIndex:
      return 4;
  }
  return 0;
}

// ---- Instruction words ----

constexpr Op OpOf(std::uint32_t w) { return static_cast<Op>(w & 0xFF); }
constexpr std::uint8_t FieldA(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 8); }
constexpr std::uint8_t FieldB(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 16); }
constexpr std::uint8_t FieldC(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 24); }
constexpr std::uint16_t FieldBx(std::uint32_t w) { return static_cast<std::uint16_t>(w >> 16); }
constexpr std::int32_t FieldSBx(std::uint32_t w) {
  return static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(w >> 16)));
}

constexpr std::uint32_t EncodeABC(Op op, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return static_cast<std::uint32_t>(op) | std::uint32_t{a} << 8 | std::uint32_t{b} << 16 |
         std::uint32_t{c} << 24;
}
constexpr std::uint32_t EncodeABx(Op op, std::uint8_t a, std::uint16_t bx) {
  return static_cast<std::uint32_t>(op) | std::uint32_t{a} << 8 | std::uint32_t{bx} << 16;
}
constexpr std::uint32_t EncodeAsBx(Op op, std::uint8_t a, std::int16_t sbx) {
  return EncodeABx(op, a, static_cast<std::uint16_t>(sbx));
}
constexpr std::uint32_t EncodeSBx(Op op, std::int16_t sbx) { return EncodeAsBx(op, 0, sbx); }

// Flag bits of C in a Call or New word: bit 0 (Call only) the receiver is undefined and R[A+1] is
// not read; bit 1 the callee's frame overlaps the caller's registers from R[A+2] on.
inline constexpr std::uint32_t kCallNoReceiver = 1u << 24;
inline constexpr std::uint32_t kCallOverlap = 1u << 25;

// ---- Register layouts ----

namespace opdesc {

// Where a register span starts.
enum class Base : std::uint8_t {
  None = 0,  // unused entry
  A,
  B,
  C,
  X8,    // X0's low byte
  X16,   // X0's high half
  EnvX,  // X0's low byte when X0 < 0x10000, else nothing
  Eval,  // CallEval: A..A+B+1 when C = 0, else A..A+2
};
// How many registers a span counts: `add` plus B or C when `from` says so.
enum class From : std::uint8_t { Fixed, B, C };

struct Span {
  Base base = Base::None;
  std::uint8_t offset = 0;
  From from = From::Fixed;
  std::uint8_t add = 0;
  RegKind kind = RegKind::Any;
};

inline constexpr Span rA{Base::A, 0, From::Fixed, 1};
inline constexpr Span rB{Base::B, 0, From::Fixed, 1};
inline constexpr Span rC{Base::C, 0, From::Fixed, 1};
inline constexpr Span rA2{Base::A, 0, From::Fixed, 2};
inline constexpr Span rA3{Base::A, 0, From::Fixed, 3};
inline constexpr Span rA4{Base::A, 0, From::Fixed, 4};
inline constexpr Span rB2{Base::B, 0, From::Fixed, 2};
inline constexpr Span rB3{Base::B, 0, From::Fixed, 3};
inline constexpr Span rArgs{Base::A, 0, From::B, 2};
inline constexpr Span rRange{Base::A, 0, From::B, 0};
inline constexpr Span rBC{Base::B, 0, From::C, 0};
inline constexpr Span rX8{Base::X8, 0, From::Fixed, 1};
inline constexpr Span rX16{Base::X16, 0, From::Fixed, 1};
inline constexpr Span rEnvX{Base::EnvX, 0, From::Fixed, 1};
inline constexpr Span rEval{Base::Eval, 0, From::Fixed, 0};
inline constexpr Span wObject{Base::A, 0, From::Fixed, 1, RegKind::Object};
inline constexpr Span wArray{Base::A, 0, From::Fixed, 1, RegKind::Array};
inline constexpr Span wA1Index{Base::A, 1, From::Fixed, 1, RegKind::ForInIndex};
inline constexpr Span wA2{Base::A, 2, From::Fixed, 1};
inline constexpr Span wA3{Base::A, 3, From::Fixed, 1};

inline constexpr int kMaxSpans = 4;
struct Spans {
  Span s[kMaxSpans] = {};
};

// Static flags of an opcode, the tokens of the table's Flags column.
inline constexpr std::uint8_t kJ = 1, kE = 2, kS = 4, kI = 8, kK = 16;
inline constexpr std::uint8_t _ = 0, J = kJ, E = kE, S = kS, I = kI, K = kK, JE = kJ | kE,
                              JK = kJ | kK, IK = kI | kK;

// The tokens of the table's Format and Check columns.
namespace form {
inline constexpr Format None = Format::FormatNone, A = Format::FormatA, AB = Format::FormatAB,
                        ABC = Format::FormatABC, ABx = Format::FormatABx, AsBx = Format::FormatAsBx,
                        sBx = Format::FormatSBx;
}
namespace chk {
inline constexpr Check _ = Check::None, cBx = Check::CBx, reX = Check::ReX, keyX = Check::KeyX,
                       keyXW = Check::KeyXW, snuX = Check::SnuX, keysC = Check::KeysC,
                       litX = Check::LitX, envX = Check::EnvX, depthB = Check::DepthB,
                       mapB = Check::MapB, applyB = Check::ApplyB, argsB = Check::ArgsB,
                       callC = Check::CallC, constBx = Check::ConstBx, childBx = Check::ChildBx,
                       tmplX = Check::TmplX;
}

// One row of the table.
struct OpInfo {
  const char* name = nullptr;  // null for an invalid code
  Format format = Format::FormatNone;
  std::uint8_t extra = 0;
  std::uint8_t flags = 0;
  Check check = Check::None;
  Spans named;
  Spans written;
};

#define ZOLT_BYTECODE_UNPAREN(...) __VA_ARGS__
inline constexpr std::array<OpInfo, 256> kOps = [] {
  std::array<OpInfo, 256> t{};
#define OP(code, nm, format, x, fl, ck, named, written)  \
  t[code] = OpInfo{#nm,                                  \
                   form::format,                         \
                   x,                                    \
                   fl,                                   \
                   chk::ck,                              \
                   Spans{{ZOLT_BYTECODE_UNPAREN named}}, \
                   Spans{{ZOLT_BYTECODE_UNPAREN written}}};
#include "zolt/bytecode/opcodes.def"
#undef OP
  return t;
}();
#undef ZOLT_BYTECODE_UNPAREN

// ---- Derived flat tables, one entry per byte value ----

// Flag word: bits 0-4 the Check code, then the flags, bits 12-13 ExtraWords.
inline constexpr std::uint32_t kFlagCheckMask = 0x1F;
inline constexpr std::uint32_t kFlagI = 1u << 5, kFlagS = 1u << 6, kFlagK = 1u << 7,
                               kFlagJ = 1u << 8, kFlagE = 1u << 9, kFlagInvalid = 1u << 10;
static_assert(static_cast<std::uint32_t>(Check::TmplX) <= kFlagCheckMask);
inline constexpr int kFlagExtraShift = 12;

// Register mask: a byte each for A, B and C (0xFF where the field is a register), or kSpecial
// when the opcode's registers are not just single fields (and for invalid codes).
inline constexpr std::uint32_t kMaskSpecial = 1u << 31;

// Write kind: what the instruction writes when it is not Special.
enum class WriteKind : std::uint8_t { None, Any, Object, Array, Special };

struct Tables {
  std::array<std::uint32_t, 256> flags{};
  std::array<std::uint32_t, 256> regmask{};
  std::array<WriteKind, 256> write{};
};

constexpr bool IsSingle(const Span& s, Base b) {
  return s.base == b && s.offset == 0 && s.from == From::Fixed && s.add == 1;
}

inline constexpr Tables kTables = [] {
  Tables t{};
  for (int i = 0; i < 256; i++) {
    const OpInfo& o = kOps[i];
    if (o.name == nullptr) {
      t.flags[i] = kFlagInvalid;
      t.regmask[i] = kMaskSpecial;
      t.write[i] = WriteKind::Special;
      continue;
    }
    std::uint32_t f = static_cast<std::uint32_t>(o.check) | static_cast<std::uint32_t>(o.extra)
                                                                << kFlagExtraShift;
    if (o.flags & kI) f |= kFlagI;
    if (o.flags & kS) f |= kFlagS;
    if (o.flags & kK) f |= kFlagK;
    if (o.flags & kJ) f |= kFlagJ;
    if (o.flags & kE) f |= kFlagE;
    t.flags[i] = f;
    std::uint32_t mask = 0;
    for (const Span& s : o.named.s) {
      if (s.base == Base::None) continue;
      if (IsSingle(s, Base::A)) {
        mask |= 0xFFu;
      } else if (IsSingle(s, Base::B)) {
        mask |= 0xFF00u;
      } else if (IsSingle(s, Base::C)) {
        mask |= 0xFF0000u;
      } else {
        mask = kMaskSpecial;
        break;
      }
    }
    t.regmask[i] = mask;
    const Spans& w = o.written;
    if (w.s[0].base == Base::None) {
      t.write[i] = WriteKind::None;
    } else if (w.s[1].base == Base::None && IsSingle(w.s[0], Base::A)) {
      constexpr WriteKind kinds[] = {WriteKind::Any, WriteKind::Object, WriteKind::Array,
                                     WriteKind::Special};
      t.write[i] = kinds[static_cast<int>(w.s[0].kind)];
    } else {
      t.write[i] = WriteKind::Special;
    }
  }
  return t;
}();

// Calls report(first, count, kind) for each span of the list as the instruction's fields
// resolve it. Returns false when the list has no layout (an invalid code).
template <typename F>
constexpr void EvalSpans(const Spans& spans, std::uint32_t word, std::uint32_t x0, F&& report) {
  const int a = FieldA(word), b = FieldB(word), c = FieldC(word);
  for (const Span& s : spans.s) {
    int first = 0;
    switch (s.base) {
      case Base::None:
        return;
      case Base::A:
        first = a;
        break;
      case Base::B:
        first = b;
        break;
      case Base::C:
        first = c;
        break;
      case Base::X8:
        first = static_cast<int>(x0 & 0xFF);
        break;
      case Base::X16:
        first = static_cast<int>(x0 >> 16);
        break;
      case Base::EnvX:
        if (x0 < 0x10000) report(static_cast<int>(x0 & 0xFF), 1, s.kind);
        continue;
      case Base::Eval:
        report(a, c == 0 ? b + 2 : 3, s.kind);
        continue;
    }
    int count = s.add;
    if (s.from == From::B) count += b;
    if (s.from == From::C) count += c;
    report(first + s.offset, count, s.kind);
  }
}

}  // namespace opdesc

// ---- Methods of Op ----

// The opcode's name, or "Op(<code>)" for an invalid code.
std::string String(Op op);
// The name of a valid opcode without allocation; null for an invalid code.
constexpr const char* Name(Op op) { return opdesc::kOps[static_cast<int>(op)].name; }
constexpr bool Valid(Op op) { return static_cast<int>(op) < kNumOps; }
// Format, ExtraWords and Jumps are meaningful for valid opcodes only.
constexpr Format FormatOf(Op op) { return opdesc::kOps[static_cast<int>(op)].format; }
constexpr int ExtraWords(Op op) { return opdesc::kOps[static_cast<int>(op)].extra; }
constexpr bool Jumps(Op op) { return opdesc::kTables.flags[static_cast<int>(op)] & opdesc::kFlagJ; }
constexpr bool SavesPC(Op op) {
  return opdesc::kTables.flags[static_cast<int>(op)] & opdesc::kFlagS;
}
constexpr bool EndsFlow(Op op) {
  return opdesc::kTables.flags[static_cast<int>(op)] & opdesc::kFlagE;
}
constexpr Check CheckOf(Op op) { return opdesc::kOps[static_cast<int>(op)].check; }
// Immediate maps JmpLt..JmpStrictNe to their immediate forms JmpLtI..JmpStrictNeI.
constexpr Op Immediate(Op op) { return static_cast<Op>(static_cast<int>(op) + 37); }
// Constant maps JmpStrictEq and JmpStrictNe to JmpStrictEqK and JmpStrictNeK.
constexpr Op Constant(Op op) { return static_cast<Op>(static_cast<int>(op) + 23); }

static_assert(Immediate(Op::JmpLt) == Op::JmpLtI && Immediate(Op::JmpStrictNe) == Op::JmpStrictNeI);
static_assert(Constant(Op::JmpStrictEq) == Op::JmpStrictEqK);

// The target of a jump at pc: counted from the word after the instruction word.
constexpr std::int64_t JumpTarget(std::int64_t pc, std::uint32_t word) {
  return pc + 1 + FieldSBx(word);
}

// Registers the instruction names: report(first, count) per register or run, in the table's
// order. Returns false for an invalid code (no layout).
template <typename F>
constexpr bool RegisterSpans(Op op, std::uint32_t word, std::uint32_t x0, F&& report) {
  const opdesc::OpInfo& o = opdesc::kOps[static_cast<int>(op)];
  if (o.name == nullptr) return false;
  opdesc::EvalSpans(o.named, word, x0,
                    [&](int first, int count, RegKind) { report(first, count); });
  return true;
}

// Registers the instruction writes with the kind each write leaves: report(first, count, kind).
// The registers that an overlapping Call or New may clobber are not part of this description.
// Returns false for an invalid code.
template <typename F>
constexpr bool RegisterWrites(Op op, std::uint32_t word, std::uint32_t x0, F&& report) {
  const opdesc::OpInfo& o = opdesc::kOps[static_cast<int>(op)];
  if (o.name == nullptr) return false;
  opdesc::EvalSpans(o.written, word, x0, report);
  return true;
}

// Registers the instruction requires of a kind: report(register, kind).
template <typename F>
constexpr void KindOperands(Op op, std::uint32_t word, F&& report) {
  const int a = FieldA(word);
  switch (op) {
    case Op::DefineField:
      report(a, RegKind::Object);
      break;
    case Op::ArrayPush:
    case Op::ArrayPushK:
      report(a, RegKind::Array);
      break;
    case Op::ForInNext:
      report(a, RegKind::Object);
      report(a + 1, RegKind::ForInIndex);
      break;
    default:
      break;
  }
}

}  // namespace zolt::bytecode
