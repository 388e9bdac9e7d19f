// Functions built from fuzz input, as the bytecode fuzzers build them.
//
// Input: a header of 6 bytes (registers, flags, parameters and constant count, inline caches,
// handler count and options, module entry), one byte per constant, 6 bytes per handler, then the
// code as little-endian 32-bit words. testdata/verify_fuzz holds a few seeds in that form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zolt/bytecode/bytecode.h"
#include "zolt/bytecode/opcodes.h"
#include "zolt/bytecode/overlap.h"

namespace zolt::bytecode::fuzzgen {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  std::uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

inline Function Build(Reader& in) {
  Function fn;
  fn.Name = "fuzz";
  const std::uint8_t regs = in.Byte();
  const std::uint8_t flags = in.Byte();
  fn.NumRegs = static_cast<std::uint16_t>(regs + ((flags & 0x80) ? 1 : 0));
  fn.Generator = flags & 1;
  fn.Async = flags & 2;
  fn.ForwardArguments = flags & 4;
  fn.HasArguments = flags & 8;
  fn.HasRest = flags & 16;
  const std::uint8_t params = in.Byte();
  fn.NumParams = params & 0x0F;
  const int consts = params >> 4;
  fn.ICCount = in.Byte();
  const std::uint8_t shape = in.Byte();
  const int handlers = shape & 3;
  const std::uint8_t body = in.Byte();
  if (flags & 32) {
    auto m = std::make_shared<Module>();
    m->BodyPC = body;
    fn.Module = m;
    fn.Kind = Kind::Module;
  }
  if (shape & 4) {
    for (std::uint16_t i = 0; i < fn.NumParams; i++) fn.CaptureLayout.push_back(i);
  }
  for (int i = 0; i < consts; i++) {
    const std::uint8_t b = in.Byte();
    Const c;
    c.Kind = static_cast<ConstKind>(b & 7);
    c.Key = b & 8;
    fn.Consts.push_back(c);
  }
  for (int i = 0; i < handlers; i++) {
    Handler h;
    h.Start = in.Byte();
    h.End = in.Byte();
    h.Handler = in.Byte();
    h.Kind = static_cast<HandlerKind>(in.Byte() & 3);
    h.Reg = in.Byte();
    h.StackDepth = in.Byte();
    fn.Handlers.push_back(h);
  }
  while (in.Left() >= 4 && fn.Code.size() < 4096) {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; i++) w |= std::uint32_t{in.Byte()} << (8 * i);
    // Map most opcode bytes onto defined codes so that deep paths are reached; the top codes
    // stay invalid.
    if ((shape & 8) && (w & 0xFF) < 250) w = (w & ~0xFFu) | ((w & 0xFF) % kNumOps);
    fn.Code.push_back(w);
  }
  // The compiler's finishing step, so that fingerprinted marks are exercised too.
  if (shape & 16) MarkOverlapCalls(fn);
  return fn;
}

}  // namespace zolt::bytecode::fuzzgen
