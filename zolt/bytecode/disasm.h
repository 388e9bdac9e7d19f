// A text listing of a compiled function, for tests, golden files and debugging.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zolt/bytecode/bytecode.h"

namespace zolt::bytecode {

// One line per instruction: the pc, the opcode's name, its fields by format (a jump's target as
// "->pc") and its extra words in hexadecimal. A code word past the end of the code, or a code of
// 205 or more, is listed as a raw word.
std::string DisassembleCode(std::span<const std::uint32_t> code);

// The function's header (name, kind, frame, flags), its code, constants, handlers and children.
std::string Disassemble(const Function& fn);

}  // namespace zolt::bytecode
