// The iteration protocol, spread, for-in, classes and generators: the operations the rare
// instructions run (iter.cpp, spread.cpp, class.cpp, generator.cpp) and the built-ins that step
// iterators and generators.
#pragma once

#include <cstdint>
#include <span>

#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// ---- iteration records ----
//
// Two values: (iterator object, its next method) in general form; (array or string, a plain
// number cursor) in fast form; an undefined iterator once done. The loop keeps them in two
// consecutive registers; native code keeps an IterRecord on its (scanned) stack.
struct IterRecord {
  Value it = object::Undefined();
  Value next = object::Undefined();
};

// A second record value that is a cursor: a number (any pointer-free non-special value).
inline bool isCursor(Value v) { return object::IsNumber(v); }

// Payload kinds of the objects made here.
inline constexpr std::uint8_t kPayloadIterator = 6;
inline constexpr std::uint8_t kPayloadGenerator = 14;
// Classes of those objects.
inline constexpr std::uint8_t kClassArrayIterator = 12;
inline constexpr std::uint8_t kClassStringIterator = 13;
inline constexpr std::uint8_t kClassGenerator = 22;

// The property names of the protocol as keys (process-wide atoms, looked up once).
struct IterKeys {
  PropertyKey next, value, done, ret, thr, prototype, constructor;
};
const IterKeys& iterKeys();

// Whether v iterates in fast form (an array or string whose iteration is the built-in one).
bool fastIterable(RealmState& rs, Value v);
// GetIterator: fills r; undefined, or kAbrupt.
Value iterInit(RealmState& rs, Value v, IterRecord& r);
// One step: the value (undefined with done set at the end), or kAbrupt (the record is done).
// Without wantValue (an elision) the result's value is not read and the step answers undefined.
Value iterStep(RealmState& rs, IterRecord& r, bool& done, bool wantValue = true);
// A new Array of the remaining values, or kAbrupt.
Value iterRest(RealmState& rs, IterRecord& r);
// IteratorClose after a normal completion: undefined or kAbrupt.
Value iterClose(RealmState& rs, IterRecord& r);
// IteratorClose while a throw is pending: errors of `return` are dropped; only an interruption
// comes back (kAbrupt).
Value iterCloseThrow(RealmState& rs, IterRecord& r);
// A new iterator result object {value, done}.
Value iterResult(RealmState& rs, Value v, bool done);
// A new Array Iterator over the object target: kind 0 values, 1 keys, 2 entries.
Value newArrayIterator(RealmState& rs, Value target, std::uint8_t kind);
// Element i of an array-like object with the dense fast path, or kAbrupt.
Value arrayElementAt(RealmState& rs, object::Object* o, std::uint32_t i);
// The length of an array (its own length) or array-like object, or -1 with kAbrupt raised.
std::int64_t lengthOf(RealmState& rs, object::Object* o);

// ---- spread and for-in ----
// Writes the elements of the array v onto the value stack from position at; false with the
// completion raised on failure. The stack may move.
bool spreadArgs(RealmState& rs, std::uint32_t at, Value v, std::uint32_t& n);
Value appendSpread(RealmState& rs, Value target, Value v);
// Appends v to an array that script cannot see yet (a literal under construction, a rest array):
// straight into its elements when it is a plain extensible array, else as CreateDataProperty.
Value pushFresh(RealmState& rs, Value target, Value v);
// Copies the own enumerable properties of src into target, minus the keys of the array excl
// (undefined: none).
Value copyDataProps(RealmState& rs, Value target, Value src, Value excl);

// ---- construction ----
bool isConstructor(Value v);
// [[Construct]] of a script function (RealmState::construct checked that it is a constructor):
// the new object or kAbrupt. Class constructors and functions that read new.target take it
// from the realm's newTarget in their first instruction.
Value constructScript(RealmState& rs, Value callee, std::span<const Value> args, Value newTarget);
// Names a closure after a property key (a symbol gives its description in brackets, or the
// empty name), with the prefix ("get ", "set " or none) in front; its own `name` data property
// follows. False with the completion raised when the name is longer than a string may be.
bool setFunctionNameFromKey(RealmState& rs, FunctionCell* f, PropertyKey k, std::string_view prefix);

// ---- generators ----
// Makes a closure a generator function (its prototype and `prototype` property).
Value makeGeneratorFunction(RealmState& rs, Value fn);

// ---- the rare-instruction chain behind coldOp: iteration → spread and for-in → classes →
// generators;
// each returns the next pc or -1 with the completion raised, and hands on what it does not run.
std::int64_t iterOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env*& env,
                    std::uint32_t& envDepth, Value self, std::uint32_t pc);
std::int64_t spreadOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env*& env,
                      std::uint32_t& envDepth, Value self, std::uint32_t pc);
std::int64_t classOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env*& env,
                     std::uint32_t& envDepth, Value self, std::uint32_t pc);
std::int64_t genOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env*& env,
                   std::uint32_t& envDepth, Value self, std::uint32_t pc);

// One rare instruction decoded: its word, operands, the pc after it and its registers.
struct Insn {
  Insn(RealmState& s, FunctionCell* fn, std::uint32_t b, std::uint32_t pc)
      : rs(s), base(b), w(fn->data.code->Code[pc]), op(bytecode::OpOf(w)),
        a(bytecode::FieldA(w)), b(bytecode::FieldB(w)), c(bytecode::FieldC(w)),
        next(pc + 1 + bytecode::ExtraWords(op)), jump(pc + 1 + bytecode::FieldSBx(w)) {}
  Value& R(std::uint32_t i) const { return rs.stack->v[base + i]; }
  RealmState& rs;
  std::uint32_t base;
  std::uint32_t w;
  bytecode::Op op;
  std::uint32_t a, b, c;
  std::int64_t next;  // the instruction after this one
  std::int64_t jump;  // the jump target of a jump instruction
};

// The Symbol.iterator method of v ("%s is not iterable" when there is none), or kAbrupt.
Value iteratorMethod(RealmState& rs, Value v);

// Calls an iterator method and reads the iterator's `next` (unchecked) into r; kAbrupt on error.
Value callIteratorMethod(RealmState& rs, Value iterable, Value method, IterRecord& r);

// TypeError "internal: %s expects %s" for the instruction word's opcode.
std::int64_t wrongKind(RealmState& rs, std::uint32_t word, std::string_view what);

// ---- installation and roots ----
// The iterator prototypes, the least Array.prototype iteration and the generator intrinsics.
void installIteration(RealmState& rs);
// Visits what these operations keep in the realm (guards, for-in cache, a suspension's value).
void traceIteration(RealmState& rs, gc::Visitor& v);

}  // namespace zolt::engine
