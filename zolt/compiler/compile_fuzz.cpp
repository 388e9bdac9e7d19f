// libFuzzer target: parses arbitrary bytes as a script and as a module, compiles every tree the
// parser accepts, and runs the register verifier on every compiled function. A compile error must
// be a CompileError whose message is a limit ("... is not supported yet") or a syntax error the
// compiler reports itself; an "internal: " message or a rejected function is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zolt/bytecode/verify.h"
#include "zolt/compiler/compiler.h"
#include "zolt/syntax/parser.h"

namespace {

void verifyTree(const zolt::bytecode::Function& fn) {
  if (!zolt::bytecode::VerifyRegisters(fn)) std::abort();
  for (const auto& c : fn.Children) verifyTree(*c);
}

void verdict(const base::Result<zolt::compiler::FunctionPtr>& r) {
  if (r) {
    verifyTree(**r);
    return;
  }
  const auto* ce = base::As<zolt::compiler::CompileError>(r.error());
  if (!ce || !ce->Msg.starts_with("SyntaxError: ")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto src = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  if (auto s = zolt::syntax::ParseScript("fuzz.js", src))
    verdict(zolt::compiler::CompileScriptStop(**s, nullptr));
  if (auto m = zolt::syntax::ParseModule("fuzz.js", src))
    verdict(zolt::compiler::CompileModule(**m));
  return 0;
}
