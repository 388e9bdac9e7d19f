// The compiled form of JavaScript code: functions with their constants, handlers, capture layout
// and line table, module records, and the scope descriptions a direct eval compiles against.
// A finished Function is immutable and shared read-only as std::shared_ptr<const Function>.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zolt/bytecode/opcodes.h"

namespace zolt::bytecode {

// Kind is the kind of a compiled function.
enum class Kind : std::uint8_t {
  Normal = 0,
  Arrow = 1,
  Method = 2,
  Module = 3,
  Script = 4,
  ClassConstructor = 5,
  DerivedConstructor = 6,
};
std::string String(Kind k);
constexpr bool IsClassCtor(Kind k) { return static_cast<std::uint8_t>(k) >= 5; }

enum class ConstKind : std::uint8_t {
  Number = 0,
  String = 1,
  BigInt = 2,
  RegExp = 3,
  Template = 4,
  Function = 5,
  Null = 6,
  Undefined = 7,
};
// The text messages use for the kind.
std::string String(ConstKind k);

// One constant of a function's pool.
struct Const {
  ConstKind Kind = ConstKind::Number;
  double Num = 0;
  std::string Str;  // text (WTF-8), BigInt digits, or regular-expression pattern
  bool IsASCII = false;
  std::vector<std::uint16_t> Units;  // UTF-16 of a non-ASCII string
  bool Key = false;                  // a property name, interned as a key
  std::string Flags;                 // regular-expression flags
  std::vector<std::string> Cooked;   // template elements; 0xFF alone for no cooked value
  std::vector<std::string> Raw;
  std::int64_t Index = 0;

  bool IsPropertyName() const { return Kind == ConstKind::String && Key; }
};

enum class HandlerKind : std::uint8_t { Catch = 0, Finally = 1 };

// One exception handler; the first in list order whose range covers the throwing pc wins.
struct Handler {
  std::uint32_t Start = 0;
  std::uint32_t End = 0;
  std::uint32_t Handler = 0;  // continuation pc
  std::uint16_t StackDepth = 0;
  HandlerKind Kind = HandlerKind::Catch;
  std::uint16_t Reg = 0;
};

struct LineEntry {
  std::uint32_t PC = 0;
  std::int32_t Line = 0;
  std::int32_t Col = 0;
};

struct SourceInfo {
  std::string Name;
  // The whole file text, shared by every function compiled from the file.
  std::shared_ptr<const std::string> Src;
  std::int64_t Start = 0;
  std::int64_t End = 0;
};

struct Export {
  std::string Name;
  std::int64_t Slot = 0;
};

struct Request {
  std::string Specifier;
  std::int32_t Line = 0;
  std::int32_t Col = 0;
};

struct Import {
  std::int64_t Request = 0;
  std::string Name;
  bool Namespace = false;
  std::int64_t Slot = 0;
  std::int32_t Line = 0;
  std::int32_t Col = 0;
};

struct Reexport {
  std::string Name;
  std::int64_t Request = 0;
  std::string Import;
  bool All = false;
  std::int32_t Line = 0;
  std::int32_t Col = 0;
};

struct Star {
  std::int64_t Request = 0;
  std::int32_t Line = 0;
  std::int32_t Col = 0;
};

// A module's import and re-export records, in source order.
struct Links {
  std::vector<bytecode::Request> Requests;
  std::vector<bytecode::Import> Imports;
  std::vector<bytecode::Reexport> Reexports;
  std::vector<bytecode::Star> Stars;
};

struct Module {
  std::vector<bytecode::Export> Exports;  // sorted by Name in byte order
  std::int64_t BodyPC = 0;
  std::shared_ptr<const bytecode::Links> Links;

  // The slot of a listed local export.
  std::optional<std::int64_t> Export(std::string_view name) const;
};

// The global declarations of a script body or of global eval code.
struct GlobalNames {
  std::vector<std::string> Lexical;
  std::vector<std::string> Function;
  std::vector<std::string> Var;
  std::vector<std::string> AnnexB;
  bool Eval = false;
};

// The resolver's scope kinds and binding kinds, as the byte values an EvalLevel records. They
// mirror the resolver's own enumerations value for value; the bytecode package keeps its own
// copy so that it depends on no parser type.
enum class ScopeKind : std::uint8_t {
  ScopeModule = 0,
  ScopeScript = 1,
  ScopeFunction = 2,
  ScopeBlock = 3,
  ScopeCatch = 4,
  ScopeFor = 5,
  ScopeClass = 6,
  ScopeWith = 7,
};
enum class BindKind : std::uint8_t {
  BindVar = 0,
  BindLet = 1,
  BindConst = 2,
  BindParam = 3,
  BindFunction = 4,
  BindCatch = 5,
  BindClass = 6,
  BindFuncName = 7,
  BindImport = 8,
  BindNamespace = 9,
  BindPrivate = 10,
  BindHidden = 11,
  BindArguments = 12,
};

// One environment level of the chain a direct eval sees.
class EvalLevel {
 public:
  std::uint8_t Kind = 0;             // a ScopeKind value
  std::vector<std::string> Names;    // binding names by slot
  std::vector<std::uint8_t> Kinds;   // per slot, a BindKind value
  std::vector<bool> TDZ;             // per slot, subject to the temporal dead zone
  std::shared_ptr<const EvalLevel> Outer;

  EvalLevel() = default;
  // Copies the description; the name index is rebuilt on demand.
  EvalLevel(const EvalLevel& o);
  EvalLevel& operator=(const EvalLevel& o);
  ~EvalLevel();

  // The slot of name in this level, or -1. Levels of more than 8 names build a name index on
  // their first lookup and publish it atomically, so concurrent readers need no lock.
  std::int64_t Slot(std::string_view name) const;

 private:
  struct NameIndex;
  mutable std::atomic<const NameIndex*> index_{nullptr};
};

// What a direct eval at one site sees.
struct EvalScope {
  std::shared_ptr<const EvalLevel> Env;
  std::int64_t Var = -1;
  std::int64_t This = -1;
  std::int64_t Fields = -1;
  std::uint8_t FuncKind = 0;  // the parser's function kind of the nearest non-arrow function
  bool Derived = false;
  bool Strict = false;
  bool InParams = false;
  bool Module = false;

  bool operator==(const EvalScope&) const = default;
};

struct Extra {
  std::shared_ptr<const GlobalNames> Globals;
  std::vector<std::shared_ptr<const EvalScope>> Evals;  // by eval-site number
};

inline constexpr std::uint16_t kCaptureUnset = 0xFFFF;

// One compiled function, script body or module body.
struct Function {
  std::string Name;
  std::int64_t Length = 0;
  bool Strict = false;
  bytecode::Kind Kind = bytecode::Kind::Normal;
  std::uint16_t NumRegs = 0;
  std::uint16_t NumParams = 0;
  bool HasRest = false;
  bool HasArguments = false;
  bool ForwardArguments = false;
  bool NewTarget = false;
  bool Generator = false;
  bool Async = false;
  bool ScriptOrModule = false;
  std::uint32_t ICCount = 0;
  std::vector<std::uint32_t> Code;
  std::vector<Const> Consts;
  std::vector<std::shared_ptr<const Function>> Children;
  std::vector<bytecode::Handler> Handlers;
  std::vector<std::uint16_t> CaptureLayout;  // register per entry slot, kCaptureUnset for none
  std::vector<LineEntry> LineTable;
  std::shared_ptr<const SourceInfo> Source;
  std::shared_ptr<const bytecode::Module> Module;
  std::shared_ptr<const bytecode::Extra> Extra;
  // Fingerprint of the call-overlap marks (MarkOverlapCalls); 0 when there are none.
  std::uint64_t overlapSum = 0;

  // The (line, column) of pc from the line table; (0, 0) without one.
  std::pair<std::int32_t, std::int32_t> Position(std::uint32_t pc) const;
  // The function's source text, or the empty string.
  std::string_view SourceText() const;
  // Every parameter at its own environment slot: CaptureLayout[i] == i for i < NumParams.
  bool ParamsAtOwnSlots() const;
  // The register that holds the forwarded arguments.
  int ArgumentsRegister() const { return NumParams + (HasRest ? 1 : 0); }
};

}  // namespace zolt::bytecode
