// The interpreter's own records: function cells and their data, environments, the value stack
// and frame array, per-function metadata, the internal completion and the realm's state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "zolt/bytecode/bytecode.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/host_interrupt.h"
#include "zolt/gc/cell.h"
#include "zolt/gc/heap.h"
#include "zolt/object/convert.h"
#include "zolt/object/object.h"
#include "zolt/object/operators.h"
#include "zolt/object/realm.h"
#include "zolt/object/string.h"
#include "zolt/object/value.h"

namespace zolt::engine {

using object::String;
using object::PropertyKey;

// ---- Internal completion ----
//
// Operations of the loop return a Value; an abrupt completion returns kAbrupt, a pattern no
// script value takes, and records its kind in the realm (with the thrown value in a rooted slot
// or the host error beside it). Errors become base::Error values only where the host sees them.
enum class Completion : std::uint8_t {
  Normal = 0,
  Throw,      // a script throw; the value is in RealmState::thrown
  Interrupt,  // the run was interrupted; never caught
  Host,       // a host error (RealmState::hostError), thrown into script as an Error object
  Suspend,    // a generator or async frame suspended
};
// Operations that change the frame itself (CoerceThis, and eval that may move the value stack)
// need no restart of `run`: the loop keeps `this` in its frame state and reloads its register
// pointer after every operation that can run code.
inline constexpr Value kAbrupt{nullptr, 0x7FFAFFFF00000000};
// A constant of the process-wide metadata whose value is a cell of the realm's own heap (a
// BigInt literal): LoadConst makes it on first use in each realm (lazyConstant).
inline constexpr std::uint64_t kLazyConstBits = 0x7FFAFFFE00000000;
inline bool IsAbrupt(Value v) { return v.ptr == nullptr && v.bits == kAbrupt.bits; }

// "engine: " panics: broken invariants and host misuse. They unwind to the engine's entry
// points, which report them as host errors; no script handler sees them.
struct Panic {
  std::string text;
};
[[noreturn]] void panic(std::string text);

// ---- Environments ----

// Captured variables: shared by every closure that captures them, never on the value stack.
struct Env : gc::Cell {
  static const gc::CellKind kKind;
  Env* parent = nullptr;
  std::uint32_t n = 0;
  Value slots[1];  // n slots (at least one is allocated)
};

// The environment depth levels out from e, or null when the chain is shorter.
inline Env* envAt(Env* e, std::uint32_t depth) {
  for (; depth > 0 && e != nullptr; depth--) e = e->parent;
  return e;
}

// ---- Function metadata (per compiled function, shared by every realm) ----

struct RegExpSite;  // builtin_regexp.h

struct FuncMeta {
  const bytecode::Function* code = nullptr;
  std::vector<Value> consts;  // constants as values; strings are pinned atoms of the shared space
  std::vector<FuncMeta*> children;
  String* name = nullptr;
  FuncMeta* root = nullptr;
  std::uint32_t index = 0;
  std::uint32_t nfuncs = 0;
  std::uint32_t totalICs = 0;  // root: the entries of the whole unit
  std::uint32_t icOffset = 0;  // where this function's entries start within its unit's range
  // Per constant, for functions with lazily made constants: the cache entry (after the
  // function's own) that records the realm's value; empty when there are none.
  std::vector<std::uint32_t> lazyIC;
  // Per constant, for functions with regular-expression literals: the literal's site; empty when
  // there are none.
  std::vector<std::shared_ptr<RegExpSite>> regexps;
  // Root only: owns the tree's metadata and keeps the compiled tree alive.
  std::vector<std::unique_ptr<FuncMeta>> owned;
  std::shared_ptr<const bytecode::Function> keep;
  // Root of code compiled at run time (eval, dynamic functions): the realm's unit cell, which
  // every closure of the unit keeps alive, and the start of the unit's block of cache entries.
  gc::Cell* dynCell = nullptr;
  std::uint32_t dynBase = 0;
};

// The metadata of a compiled tree's root, built once per process. A verifier failure comes back
// as "engine: %w".
base::Result<FuncMeta*> metaFor(const std::shared_ptr<const bytecode::Function>& fn);
// A regular-expression literal's site, not yet evaluated.
std::shared_ptr<RegExpSite> newRegExpSite();
// The metadata of a compiled tree outside the process-wide cache (code compiled at run time
// belongs to one realm and goes when its closures go).
base::Result<std::unique_ptr<FuncMeta>> buildMeta(const std::shared_ptr<const bytecode::Function>& fn);

// ---- Function objects ----

enum class FuncKind : std::uint8_t { Native = 1, Script = 2, Bound = 3 };

struct FunctionData {
  FuncKind kind = FuncKind::Script;
  bool plain = false;  // no rest, no arguments object, captures nothing: entry needs no extra work
  bool isArrow = false;
  // plain, and an ordinary function, arrow or method (no generator, async or class constructor):
  // the dispatch loop runs its calls in place.
  bool flat = false;
  // Script functions: the facts of the code that every call and frame entry reads, copied here
  // so that a call finds them in the function's own cell instead of behind code and meta.
  std::uint32_t numParams = 0;
  std::uint32_t numRegs = 0;
  const std::uint32_t* words = nullptr;  // code->Code.data()
  const Value* consts = nullptr;         // meta->consts.data()
  const bytecode::Function* code = nullptr;
  FuncMeta* meta = nullptr;
  Env* env = nullptr;
  Value thisValue = object::Undefined();  // native data functions: the data slot
  RealmState* realm = nullptr;
  String* name = nullptr;
  std::uint32_t icBase = 0;  // index of the function's first inline-cache entry in the realm
  std::int32_t length = 0;
  NativeFunc native = nullptr;
  NativeCtor ctor = nullptr;  // native constructors: the construct behaviour
  object::Object* self = nullptr;  // the function object whose payload this is
  // Bound functions: the target and the bound leading arguments (thisValue is the bound this).
  object::Object* boundTarget = nullptr;
  object::ValueArray* boundArgs = nullptr;
  std::uint32_t nboundArgs = 0;
  gc::Cell* unit = nullptr;        // code compiled at run time: its unit, kept alive
};

// The data of every function kind, the payload cell of a function object (class Function,
// payload kind 1).
struct FunctionCell : gc::Cell {
  static const gc::CellKind kKind;
  FunctionData data;
};

// The value's object, else null.
inline object::Object* asObject(Value v) {
  return object::IsObject(v) ? static_cast<object::Object*>(v.ptr) : nullptr;
}

// The function data of a function object, else null.
inline FunctionCell* asFunction(Value v) {
  object::Object* o = asObject(v);
  if (o == nullptr || o->cls != object::ClassFunction || o->pkind != 1) return nullptr;
  return static_cast<FunctionCell*>(o->Ext() != nullptr ? o->Ext()->payload : o->ext);
}

// The value's error object (class Error), else null.
inline object::Object* asError(Value v) {
  object::Object* o = asObject(v);
  return o != nullptr && o->cls == object::ClassError ? o : nullptr;
}

// ---- Value stack and frames ----

// The stack array: a heap cell, so that an argument view into an array that a nested call moved
// away from stays valid while the view lives (the conservative scan keeps it).
struct StackArray : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t cap = 0;
  Value v[1];
};

struct FrameInfo {
  FunctionCell* fn = nullptr;
  std::uint32_t pc = 0;  // bits 0-23 the current instruction; 24-31 the environment depth
  std::uint32_t base = 0;
  // A frame the dispatch loop entered in place (its caller runs in the same loop activation, one
  // frame below): the caller's state to resume with. Traced while the frame is live; zero on
  // frames entered through a call of the loop.
  Env* callerEnv = nullptr;
  Value callerSelf{};
  std::uint32_t callerSp = 0;
  std::uint32_t callerEnvDepth = 0;
};

using object::kMaxCallDepth;

struct DynState;
struct ModuleState;
struct PolyState;
struct RegExpState;
struct SiteTable;
struct CollState;
struct CollStateDelete {
  void operator()(CollState* s) const;
};
struct JobState;
struct JobStateDeleter {
  void operator()(JobState* j) const;
};
struct JSONStacks;
struct JSONStacksDelete {
  void operator()(JSONStacks* s) const;
};
struct MemAccount;
struct MemAccountDeleter {
  void operator()(MemAccount* m) const;
};

// coldOp's later handlers answer this for an opcode they do not know.
inline constexpr std::int64_t kUnhandled = -2;

struct RealmState {
  explicit RealmState(gc::Heap& h);
  ~RealmState();

  gc::Heap& heap;
  Realm* realm = nullptr;
  Dispatch dispatch = Dispatch::Threaded;
  // Measurement only (the benchmark's instruction counts): run the counting form of the loop.
  bool countSteps = false;
  std::uint64_t steps = 0;

  // Value stack.
  StackArray* stack = nullptr;
  std::uint32_t stackLen = 0;
  std::uint32_t sp = 0;
  std::vector<FrameInfo> frames;
  std::uint32_t nframes = 0;

  // The object model's state of this realm (shapes, caches, the call depth) and the hooks
  // through which it calls back into the interpreter.
  std::unique_ptr<object::RealmHooks> hooks;
  std::unique_ptr<object::Realm> obj;
  // Error objects that stand for host errors: rethrown to the host, they give the host error back.
  std::unordered_map<object::Object*, base::Error> hostErrors;
  std::uint64_t postMarkId = 0;
  // Native stack floor: below this address a call raises the call-depth RangeError.
  std::uintptr_t stackFloor = 0;

  // The word the interpreter polls: 0, or negative (only the sign bit) while interrupted.
  std::atomic<std::int32_t> interrupt{0};

  // The abrupt completion in flight.
  Completion abrupt = Completion::Normal;
  Value thrown = object::Undefined();
  base::Error hostError;
  base::Error interruptCause;

  // Top-level lexical bindings (let, const, class of scripts): name atom → binding. Created
  // holding the hole, initialised by InitGlobal, never removed.
  struct Global {
    Value value;
    bool isConst = false;
    std::uint32_t slot = 0;  // its index in globalSlots
  };
  std::unordered_map<String*, Global> globals;
  // The bindings by slot (the map's nodes stay put). A global-lexical cache entry has the shape
  // lexShape, which no object has, the realm's protoEpoch and the binding's slot.
  std::vector<Global*> globalSlots;
  object::Shape* lexShape = nullptr;
  // Inline caches: the start of each compiled unit's range in the object model's `ic` array,
  // by root metadata. Entries are addressed by index, since the array grows.
  std::unordered_map<const FuncMeta*, std::uint32_t> icTrees;

  struct Intrinsics {
#define INTRINSIC(name) Value name = object::Undefined();
#include "zolt/engine/intrinsics.def"
#undef INTRINSIC
  } intrinsics;

  std::uint64_t rootsId = 0;

  // The Object built-ins' shapes, made on first use: the data and accessor descriptor result
  // objects. descEpoch is protoEpoch + 1 while Object.prototype is known to own none of the
  // descriptor field names.
  object::Shape* dataDescShape = nullptr;
  object::Shape* accDescShape = nullptr;
  // The root of pending descriptor sets: prototype Object.prototype, never filled from.
  object::Shape* pendingDescRoot = nullptr;
  std::uint64_t descEpoch = 0;
  // Length of the last JSON.stringify output (units or bytes): the next one starts that large.
  std::size_t jsonSizeHint = 0;
  // JSON.parse's value and key stacks, kept empty between parses (json_parse.cpp).
  std::unique_ptr<JSONStacks, JSONStacksDelete> jsonStacks;
  // Every compiled script or module this realm ran: its closures point into the code and its
  // metadata, which the process-wide metadata cache may otherwise drop once the host lets go.
  std::unordered_map<const bytecode::Function*, std::shared_ptr<const bytecode::Function>> ranCode;
  // ---- built-in installation ----
  // Shape of native function objects: Function.prototype's root plus `length` and `name`.
  object::Shape* funcShape = nullptr;
  // Bit i: entry i of the cold global table is not bound on this realm's global object yet.
  std::uint32_t coldGlobals = 0;
  bool sharedIntrinsics = false;  // the realm runs on the process-wide shared template
  bool buildingShared = false;    // the realm builds the shared template or a late group
  // new.target of the native constructor being run.
  Value newTarget = object::Undefined();
  // new callee(...args) with new.target.
  Value construct(Value callee, std::span<const Value> args, Value newTarget);

  // The host's replacement of the stack capture and text (SetStackHooks).
  struct StackHooks {
    bool replaced = false;
    StackCaptureHook capture;
    StackFormatHook format;
  } stackHooks;
  // Code compiled at run time: units, their cache blocks, the eval cache and the limits.
  std::unique_ptr<DynState> dyn;
  // Allocation sites of array literals, made when a function with some is warm.
  std::unique_ptr<SiteTable> sites;
  // The polymorphic inline-cache table, made once the realm's code is warm.
  std::unique_ptr<PolyState> poly;
  // Compiled units whose cache ranges are in icTrees, kept so that no range outlives its unit.
  std::vector<std::shared_ptr<const bytecode::Function>> icUnits;
  // Constants made on first use (lazyConstant), by cache entry; an entry counts only while its
  // cache entry is marked (a recycled block of code compiled at run time is cleared).
  std::unordered_map<std::uint32_t, Value> lazyConsts;

  // ---- completion helpers ----
  Value throwValue(Value v) {
    thrown = v;
    abrupt = Completion::Throw;
    return kAbrupt;
  }
  Value throwError(ErrorKind kind, std::string_view message);
  Value throwHost(base::Error err) {
    hostError = std::move(err);
    abrupt = Completion::Host;
    return kAbrupt;
  }
  Value interrupted();
  // The base::Error of the abrupt completion in flight (for the host), clearing it.
  base::Error takeError();
  // Re-enters an error coming from a native function or host callback as an abrupt completion.
  Value fromError(const base::Error& err);

  // ---- calls ----
  Value callValue(Value callee, Value self, std::span<const Value> args);
  Value callAt(Value callee, Value self, std::uint32_t p, std::uint32_t word);
  Value enterFrame(FunctionCell* fn, Value self, std::span<const Value> args);
  // The receiver goes by reference: as a sixth by-value argument it travels on the native stack,
  // and copying it on through the entry wrapper costs a stalled load on every call.
  Value run(std::uint32_t frameIndex, FunctionCell* fn, std::uint32_t base, Env* env,
            const Value& self);
  Value runThreaded(std::uint32_t frameIndex, FunctionCell* fn, std::uint32_t base, Env* env,
                    const Value& selfArg);
  Value runSwitch(std::uint32_t frameIndex, FunctionCell* fn, std::uint32_t base, Env* env,
                  const Value& selfArg);
  Value runCounting(std::uint32_t frameIndex, FunctionCell* fn, std::uint32_t base, Env* env,
                    const Value& selfArg);
  bool ensureStack(std::uint32_t need);
  bool growFrames();
  // False (with RangeError raised) when the native stack is nearly exhausted.
  bool nativeStackOK();

  // ---- the loop's slow and rare paths ----
  // Performs a rare instruction; returns the next pc, or -1 with an abrupt completion.
  std::int64_t coldOp(FunctionCell* fn, std::uint32_t base, Env*& env, std::uint32_t& envDepth,
                      Value self, std::uint32_t pc);
  Value arithSlow(bytecode::Op op, Value a, Value b);
  Value compareSlow(bytecode::Op op, Value a, Value b);  // Lt/Le/Gt/Ge: a boolean
  Value looseEqualSlow(Value a, Value b);
  Value newClosure(FuncMeta* meta, Env* env, Value self);
  // The function object over function data.
  Value newFunction(FunctionCell* f);
  Env* newEnv(Env* parent, std::uint32_t n);
  // new with the callee at stack index p, the receiver slot at p + 1 and argc arguments after it.
  Value constructAt(std::uint32_t p, std::uint32_t argc);
  // ---- inline caches ----
  std::uint32_t icBaseFor(const FuncMeta& m);
  object::ICEntry& icAt(std::uint32_t i) { return obj->ic[i]; }
  // Records where a read of k on o found a plain data property (nothing for other outcomes).
  void fillGetIC(object::ICEntry& e, object::Object* o, PropertyKey k);
  // Records an own writable data property of o as the target of later stores of k.
  void fillSetIC(object::ICEntry& e, object::Object* o, PropertyKey k);
  // ---- cache misses with polymorphic ways, odd, add and define-field entries (icpoly) ----
  // Entries are named by index: a getter or setter may grow the cache array.
  // o keys the entry: the receiver itself, or for a string receiver String.prototype, from which
  // the string's other properties than its length and indexes come.
  Value getPropSlow(object::Object* o, Value recv, PropertyKey k, std::uint32_t ic);
  // The loop's second try after a missed read: one of the site's ways holds a plain current entry
  // for o's shape (it becomes the site's entry, as getPropSlow does). Runs no script.
  bool getPolyHit(object::Object* o, std::uint32_t ic, Value& out);
  Value getNamedSlow(object::Object* o, Value recv, PropertyKey k, std::uint32_t ic);
  Value setPropSlow(object::Object* o, PropertyKey k, Value v, bool strict, std::uint32_t ic);
  Value defineFieldSlow(Value target, PropertyKey k, Value v, std::uint32_t ic);
  Value getLenSlow(Value recv, std::uint32_t ic);
  // ---- allocation sites (allocsite) ----
  // NewArray of n elements at pc of fn: sized by what the site's earlier arrays grew to.
  Value newArrayAt(FunctionCell* fn, std::uint32_t pc, std::uint32_t n);
  // Observes every watched array (at the end of each outermost entry).
  void flushSites();
  // The capacity a growing element store of a large site's watched array jumps to (the size
  // the site's earlier arrays reached), or 0.
  std::uint32_t siteGrowth(const object::ElemStore& es, std::uint32_t need);
  // ---- properties and elements ----
  PropertyKey keyOf(String* name);
  // Whether the running function is strict code.
  bool isStrict() const;
  Value getNamed(Value recv, PropertyKey k);
  // A store; a refused store throws in strict code and is ignored in sloppy code.
  Value setNamed(Value recv, PropertyKey k, Value v, bool strict);
  // ToPropertyKey into out; abrupt on error.
  Value elemKey(Value k, PropertyKey& out);
  Value getElemSlow(Value recv, Value k);
  Value setElemSlow(Value recv, Value k, Value v, bool strict);
  // delete recv[k]; k is a property key already when isKey is set.
  Value deleteSlow(Value recv, Value k, bool isKey, bool strict);
  Value defineData(Value target, PropertyKey k, Value v);
  // Appends v (the hole: only one more length) to the array literal under construction.
  Value arrayAppend(Value target, Value v);
  // ---- global bindings ----
  object::Object* global() const { return obj->Global; }
  Value getGlobal(String* name, bool orUndefined, object::ICEntry* e = nullptr);
  // A store to an unqualified global name: strict code refuses undeclared names, sloppy code
  // creates them on the global object.
  Value setGlobal(String* name, Value v, bool strict, object::ICEntry* e = nullptr);
  Value deleteGlobal(String* name);
  Value initGlobalLexical(String* name, Value v, bool isConst);
  Value declareGlobals(const FuncMeta& meta);
  Value newString(std::string_view text);
  // ---- sloppy-mode, with and eval opcodes (kUnhandled for others) ----
  std::int64_t sloppyOp(FunctionCell* fn, std::uint32_t base, Env*& env, Value self, std::uint32_t pc);
  // CallEval at pc: a direct eval, or an ordinary call when the callee is not the realm's eval.
  std::int64_t callEval(FunctionCell* fn, std::uint32_t base, Env* env, Value self, std::uint32_t pc);
  // Eval code run as a closure over env with this; scope null for an indirect eval.
  Value evalCode(Value source, std::shared_ptr<const bytecode::EvalScope> scope, Env* env, Value self);
  // A new error object of the kind with the message (abrupt when memory runs out).
  Value newErrorObject(ErrorKind kind, std::string_view message);

  // ---- iteration, for-in, classes, generators (iter_internal.h) ----
  // What a suspending generator frame hands to whoever ran it (Completion::Suspend).
  Value suspendOut = object::Undefined();
  // Guards over the built-in iteration methods: the shape and slot where each was last found.
  struct ProtoGuard {
    object::Shape* shape = nullptr;
    std::uint32_t slot = 0;
  };
  ProtoGuard iterGuards[4];
  // For-in key arrays by shape (made after 256 cacheable starts; traced strongly).
  struct ForInEntry {
    object::Shape* shape = nullptr;
    object::Object* keys = nullptr;
  };
  std::unique_ptr<ForInEntry[]> forInCache;
  std::uint32_t forInMisses = 0;

  // Math.random's generator (builtin_math.cpp): 128-bit state and increment, high word first,
  // seeded at the first call.
  std::array<std::uint64_t, 4> mathRng{};
  bool mathRngSeeded = false;

  // ---- array joining ----
  // The objects whose join or toLocaleString is running, outermost first: a second visit of one
  // of them is a cycle and joins as the empty string. Each entry is also held by the native
  // frame that pushed it.
  std::vector<object::Object*> joinStack;

  // ---- weak collections and references (builtin_weak.cpp), made on first use ----
  std::unique_ptr<CollState, CollStateDelete> coll;
  // ---- jobs and promises (promise.h) ----
  // The job queue and promise state, made on first need.
  std::unique_ptr<JobState, JobStateDeleter> jobs;
  // Something was queued since the last drain: the outermost entry drains before it returns.
  bool jobsPending = false;
  // The native function being run (natives that carry data in their function cell read it).
  FunctionCell* nativeFn = nullptr;
  // ---- regular expressions (builtin_regexp.h): made on first use ----
  std::shared_ptr<RegExpState> regexps;

  // ---- modules ----
  // The module map: instances, host values of scripts and modules, import hooks (made on first
  // use; module_internal.h).
  std::shared_ptr<ModuleState> modules;

  // ---- the host interface (host.cpp) ----
  // The latest interrupt's value and the counts of interrupts and clears. Interrupt installs the
  // value before it sets the word, so a thread that sees the word negative finds that value or a
  // later one.
  InterruptValue interruptValue;
  // The thread inside an outermost guarded host call (default id: none).
  std::atomic<std::thread::id> hostThread{};
  // The thread the heap was last attached to by a guarded call (read only inside one).
  std::thread::id heapThread{};

  // ---- memory (memory.h) ----
  // The memory account, present while the realm has a limit.
  std::unique_ptr<MemAccount, MemAccountDeleter> mem;

  // ---- lazy host values (host_lazy.h) ----
  // Whether FromHost wraps host maps and lists lazily and ToHost gives unchanged ones back.
  bool lazyHost = true;
  // Host values converted by materialisations (Stats).
  std::int64_t hostConverted = 0;
  // The marker roots of lazy host objects and arrays, made on first use.
  object::Shape* hostMapRoot = nullptr;
  object::Shape* hostListRoot = nullptr;
};

// A plain read entry valid for o: the value is in slot e.Slot() of e.Holder(o).
inline bool icReads(const object::Realm& r, const object::ICEntry& e, const object::Object* o) {
  return o->shape == e.shape && e.epoch == r.protoEpoch && e.loc != object::ICEntry::kAbsent;
}
// The native code of %TypedArray%.prototype's "length" getter (builtin_typed_array_proto.cpp).
extern const NativeFunc kTypedArrayLengthGetter;
// A length read of a typed array that a current accessor entry resolves to the built-in getter:
// the view's own length answers it. The holder's slot is read each time (a getter redefined in
// place keeps the shape and the epoch).
inline bool icTypedLength(const object::Realm& r, const object::ICEntry& e, object::Object* o) {
  if (o->cls != object::ClassTypedArray || o->shape != e.shape || e.epoch != (r.protoEpoch | 1) ||
      e.loc == object::ICEntry::kAbsent) {
    return false;
  }
  const Value pair = e.Holder(o)->slots[e.Slot()];
  if (!object::IsAccessorPair(pair)) return false;
  object::Object* get = object::AsAccessor(pair)->Get;
  const FunctionCell* f = get != nullptr ? asFunction(object::ObjectValue(get)) : nullptr;
  return f != nullptr && f->data.native == kTypedArrayLengthGetter;
}
// The object holding a current entry's property: the receiver or the prototype that many steps
// up its chain (the entry's shape and epoch vouch for the chain).
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline object::Object* icHolder(const object::ICEntry& e, object::Object* o) {
  for (std::uint32_t d = e.HolderDepth(); d > 0 && o != nullptr; --d) o = o->shape->Proto();
  return o;
}

// A plain store entry valid for o: the value goes into o's slot e.Slot().
inline bool icWrites(const object::Realm& r, const object::ICEntry& e, const object::Object* o) {
  return o->shape == e.shape && e.epoch == r.protoEpoch && e.HolderDepth() == 0;
}

inline RealmState& stateOf(Realm& r) { return r.state(); }

// The intrinsics field of each error kind's prototype, by kind.
inline constexpr Value RealmState::Intrinsics::* kErrorProtoFields[7] = {
    &RealmState::Intrinsics::ErrorPrototype,          &RealmState::Intrinsics::TypeErrorPrototype,
    &RealmState::Intrinsics::RangeErrorPrototype,     &RealmState::Intrinsics::SyntaxErrorPrototype,
    &RealmState::Intrinsics::ReferenceErrorPrototype, &RealmState::Intrinsics::EvalErrorPrototype,
    &RealmState::Intrinsics::URIErrorPrototype,
};

// ---- type tests and conversions ----
// typeof codes: 0 undefined, 1 object, 2 boolean, 3 number, 4 string, 5 symbol, 6 bigint,
// 7 function.
int typeCode(Value v);
bool typeIs(Value v, int code);

// The typeof string of a value.
Value typeofValue(Value v);
Value toStringOf(RealmState& rs, Value v);
// ToNumeric: a number or a BigInt.
Value toNumericOf(RealmState& rs, Value v);
// Increment and decrement (delta +1, -1), negation (delta 0) or bitwise not of a numeric value.
Value numericUnary(RealmState& rs, Value n, int delta, bool notFlag);
// The value of constant i of fn's code that is made per realm (a BigInt literal).
Value lazyConstant(RealmState& rs, FunctionCell* fn, std::uint32_t i);
// Sets the native stack guard for the calling thread (at each outermost entry).
void enterThread(RealmState& rs);

// Runs the body of a host entry point: sets the stack guard at the outermost entry, and turns a
// panic into a host error with the call state restored.
base::Result<Value> hostEntry(RealmState& rs, const std::function<base::Result<Value>()>& body);

// The text of a dynamic function: kind 0 function, 1 generator, 2 async function, 3 async
// generator; the size in UTF-16 code units and in WTF-8 bytes, joining commas included.
struct DynamicSource {
  int kind = 0;
  std::string params;
  std::string body;
  std::int64_t units = 0;
  std::int64_t bytes = 0;
};
// Compiles a dynamic function's unit (from the realm's cache when the same text was compiled
// before), under the realm's limits; keep holds the unit. Null with an abrupt completion.
FuncMeta* compileDynamicFunction(RealmState& rs, const DynamicSource& src, gc::Rooted<gc::Cell*>& keep);
// Runs such a unit once over a fresh environment: the new function object.
Value runDynamicUnit(RealmState& rs, FuncMeta* m);

// Installs the global `eval` (the realm's EvalFunction); one of the installers of installers.def.
void installEval(RealmState& rs);

// The realm a native function runs in: its own, whichever realm calls it; a function of the
// shared intrinsics belongs to no realm and runs in the caller's.
inline RealmState& nativeRealm(RealmState& caller, const FunctionCell* f) {
  return f->data.realm != nullptr ? *f->data.realm : caller;
}

// Fills n values with undefined.
void undefRegs(Value* regs, std::size_t n);

}  // namespace zolt::engine
