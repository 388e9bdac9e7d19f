// The value stack, the frame array, environments and the native stack guard; stack traces: the
// call sites captured from the frames and their default text.
#include "zolt/engine/interp_stack.h"

#include <algorithm>
#include <cstring>

#include "base/thread.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/builtin_function.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

namespace {

void traceEnv(void* cell, gc::Visitor& v) {
  auto* e = static_cast<Env*>(cell);
  v.VisitCell(e->parent);
  v.Visit(e->slots, e->n);
}

// Room left on the native stack when the guard trips: what the deepest native path between two
// checks needs (a sanitizer build's frames are several times larger).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintptr_t kStackHeadroom = std::uintptr_t(1) << 20;
#else
constexpr std::uintptr_t kStackHeadroom = std::uintptr_t(256) << 10;
#endif

// The lowest safe stack address of the calling thread (0: unknown, no guard).
std::uintptr_t threadStackFloor() {
  thread_local std::uintptr_t floor = [] {
    const base::StackBounds b = base::CurrentStackBounds();
    if (b.low == 0 || b.high <= b.low) return std::uintptr_t(0);
    // A small stack keeps a quarter of itself in reserve rather than going unguarded.
    return b.low + std::min(kStackHeadroom, (b.high - b.low) / 4);
  }();
  return floor;
}

}  // namespace

const gc::CellKind Env::kKind{"engine.Env", &traceEnv, nullptr, 0, gc::Category::kOther};
const gc::CellKind StackArray::kKind{"engine.StackArray", nullptr, nullptr, 0,
                                     gc::Category::kOther};

void undefRegs(Value* regs, std::size_t n) {
  static constexpr Value kUndef[32] = {
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined()};
  while (n > 0) {
    const std::size_t k = std::min<std::size_t>(n, 32);
    std::memcpy(static_cast<void*>(regs), kUndef, k * sizeof(Value));
    regs += k;
    n -= k;
  }
}

Env* RealmState::newEnv(Env* parent, std::uint32_t n) {
  const std::size_t bytes = sizeof(Env) + (n > 0 ? n - 1 : 0) * sizeof(Value);
  auto mem = heap.Allocate(Env::kKind, bytes);
  if (!mem) {
    throwHost(mem.error());
    return nullptr;
  }
  // Value-initialised, with the header bits the allocator set (medium cells) kept.
  auto* e = gc::ConstructCell<Env>(*mem);
  e->parent = parent;
  e->n = n;
  undefRegs(e->slots, n);
  return e;
}

bool RealmState::ensureStack(std::uint32_t need) {
  // A frame without registers still needs the array to exist.
  if (need <= stackLen && stack != nullptr) return true;
  if (stack != nullptr && need <= stack->cap) {
    stackLen = need;
    return true;
  }
  std::uint64_t cap = stack == nullptr ? 0 : stack->cap;
  cap = std::max<std::uint64_t>(64, 2 * cap);
  while (cap < need) cap *= 2;
  const std::size_t bytes = sizeof(StackArray) + (cap - 1) * sizeof(Value);
  auto mem = heap.Allocate(StackArray::kKind, bytes);
  if (!mem) {
    throwHost(mem.error());
    return false;
  }
  auto* s = gc::ConstructCell<StackArray>(*mem);
  s->cap = static_cast<std::uint32_t>(cap);
  // Only the values below sp belong to frames; nothing above it survives a move.
  if (stack != nullptr) std::memcpy(static_cast<void*>(s->v), stack->v, sp * sizeof(Value));
  stack = s;
  stackLen = need;
  return true;
}

bool RealmState::growFrames() {
  frames.resize(std::max<std::size_t>(16, 2 * frames.size()));
  return true;
}

bool RealmState::nativeStackOK() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here > stackFloor) return true;
  throwError(ErrorKind::KindRangeError, "Maximum call stack size exceeded");
  return false;
}

// Called at each outermost entry: the guard follows the thread that runs the realm.
void enterThread(RealmState& rs) {
  rs.stackFloor = threadStackFloor();
  rs.obj->stackFloor = rs.stackFloor;
}

// ---- Stack traces ----

namespace {

void traceFrameList(void* cell, gc::Visitor& v) {
  auto* l = static_cast<StackFrameList*>(cell);
  for (std::uint32_t i = 0; i < l->n; i++) {
    v.VisitCell(l->f[i].Fn);
    v.VisitCell(l->f[i].Recv);
  }
}

void traceErrorCell(void* cell, gc::Visitor& v) {
  auto* e = static_cast<ErrorCell*>(cell);
  v.Visit(e->stack);
  for (std::uint32_t i = 0; i < e->nframes && i < 2; i++) {
    v.VisitCell(e->inlineFrames[i].Fn);
    v.VisitCell(e->inlineFrames[i].Recv);
  }
  v.VisitCell(e->more);
  v.VisitCell(e->target);
}

bool isNativeFunction(const object::Object* o) {
  const FunctionCell* f = asFunction(object::ObjectValue(const_cast<object::Object*>(o)));
  return f != nullptr && f->data.kind == FuncKind::Native;
}

// Whether fn is the own data property `name` of holder.
bool isOwnMethod(RealmState& rs, object::Object* holder, std::string_view name,
                 object::Object* fn) {
  if (holder == nullptr) return false;
  auto [v, found] = [&] {
    const object::OwnCell c = holder->getOwnCell(*rs.obj, rs.obj->Key(name));
    return std::pair<Value, bool>(c.value, c.found && (c.attrs & object::AttrAccessor) == 0);
  }();
  return found && asObject(v) == fn;
}

bool isCallOrApply(RealmState& rs, object::Object* fn) {
  const FunctionCell* f = asFunction(object::ObjectValue(fn));
  if (f == nullptr || f->data.kind != FuncKind::Native || f->data.name == nullptr) return false;
  object::Object* proto = asObject(rs.intrinsics.FunctionPrototype);
  if (f->data.name->EqualsHostString("call")) return isOwnMethod(rs, proto, "call", fn);
  if (f->data.name->EqualsHostString("apply")) return isOwnMethod(rs, proto, "apply", fn);
  return false;
}

// 1 for the realm's Reflect.apply, 2 for Reflect.construct, else 0.
int reflectCall(RealmState& rs, object::Object* fn) {
  const FunctionCell* f = asFunction(object::ObjectValue(fn));
  if (f == nullptr || f->data.kind != FuncKind::Native || f->data.name == nullptr) return 0;
  const bool apply = f->data.name->EqualsHostString("apply");
  if (!apply && !f->data.name->EqualsHostString("construct")) return 0;
  const object::OwnCell r = rs.global()->getOwnCell(*rs.obj, rs.obj->Key("Reflect"));
  if (!r.found || (r.attrs & object::AttrAccessor) != 0) return 0;
  if (!isOwnMethod(rs, asObject(r.value), apply ? "apply" : "construct", fn)) return 0;
  return apply ? 1 : 2;
}

}  // namespace

const gc::CellKind StackFrameList::kKind{"engine.StackFrameList", &traceFrameList, nullptr, 0,
                                         gc::Category::kOther};
const gc::CellKind ErrorCell::kKind{"engine.ErrorData", &traceErrorCell, nullptr, sizeof(ErrorCell),
                                    gc::Category::kOther};

void ErrorCell::setFrames(RealmState& rs, std::span<const StackFrame> fs) {
  dropFrames();
  if (fs.size() <= 2) {
    std::copy(fs.begin(), fs.end(), inlineFrames);
    nframes = static_cast<std::uint32_t>(fs.size());
    return;
  }
  auto mem = rs.heap.Allocate(StackFrameList::kKind,
                              sizeof(StackFrameList) + (fs.size() - 1) * sizeof(StackFrame));
  if (!mem) return;  // out of memory: the run is ending; the stack shows the header alone
  // Long lists are medium cells: construction keeps the allocator's mark in the header.
  auto* l = gc::ConstructCell<StackFrameList>(*mem);
  l->n = static_cast<std::uint32_t>(fs.size());
  std::copy(fs.begin(), fs.end(), l->f);
  more = l;
  nframes = l->n;
}

std::pair<Value, bool> lookupDataNoThrow(RealmState& rs, object::Object* o, PropertyKey key) {
  for (int hops = 0; o != nullptr && hops < 10000; o = o->Proto(), hops++) {
    const object::OwnCell c = o->getOwnCell(*rs.obj, key);
    if (c.found) {
      if ((c.attrs & object::AttrAccessor) != 0) return {object::Undefined(), false};
      return {c.value, true};
    }
  }
  return {object::Undefined(), false};
}

std::string errorHeader(RealmState& rs, object::Object* e) {
  std::string name = "Error", msg;
  if (auto [v, ok] = lookupDataNoThrow(rs, e, rs.obj->Key("name")); ok && object::IsString(v)) {
    name = object::AsString(v)->HostString();
  }
  if (auto [v, ok] = lookupDataNoThrow(rs, e, rs.obj->Key("message")); ok && object::IsString(v)) {
    msg = object::AsString(v)->HostString();
  }
  if (name.empty()) return msg;
  if (msg.empty()) return name;
  return name + ": " + msg;
}

std::pair<std::int32_t, bool> stackTraceLimit(RealmState& rs) {
  object::Object* ctor = asObject(rs.intrinsics.ErrorCtor);
  if (ctor == nullptr || rs.sharedIntrinsics || ctor->IsShared()) return {10, true};
  auto [v, found] = lookupDataNoThrow(rs, ctor, rs.obj->Key("stackTraceLimit"));
  if (!found || !object::IsNumber(v)) return {0, false};
  const double x = object::AsNumber(v);
  if (!(x > 0)) return {0, true};
  if (x >= 2147483647.0) return {2147483647, true};
  return {static_cast<std::int32_t>(x), true};
}

std::pair<object::Object*, std::uint32_t> stackReceiver(RealmState& rs, Value v) {
  if (object::Object* o = asObject(v)) {
    if (o == rs.global()) return {nullptr, 0};
    return {o, kSiteReceiver};
  }
  constexpr std::uint32_t prim = kSiteReceiver | kSitePrimitive;
  if (object::IsString(v)) return {rs.obj->StringPrototype, prim | (object::ClassString << 8)};
  if (object::IsNumber(v)) return {rs.obj->NumberPrototype, prim | (object::ClassNumber << 8)};
  if (object::IsBool(v)) return {rs.obj->BooleanPrototype, prim | (object::ClassBoolean << 8)};
  if (object::IsBigInt(v)) return {rs.obj->BigIntPrototype, prim | (object::ClassBigInt << 8)};
  if (object::IsSymbol(v)) return {nullptr, prim | (object::ClassSymbol << 8)};
  return {nullptr, 0};
}

CallSite callSite(RealmState& rs, std::uint32_t i) {
  const FrameInfo& fr = rs.frames[i];
  if (fr.fn == nullptr || fr.fn->data.kind != FuncKind::Script || fr.fn->data.code == nullptr)
    return {};
  const bytecode::Function& code = *fr.fn->data.code;
  const std::uint32_t pc = fr.pc & 0xFFFFFF;
  if (pc >= code.Code.size()) return {};
  const std::uint32_t w = code.Code[pc];
  const std::uint32_t a = bytecode::FieldA(w);
  std::uint32_t b = bytecode::FieldB(w);
  auto reg = [&](std::uint32_t k) {
    const std::uint64_t at = std::uint64_t(fr.base) + k;
    return rs.stack != nullptr && at < rs.stackLen ? rs.stack->v[at] : object::Undefined();
  };
  bool construct = false, unwrap = false;
  Value recv = reg(a + 1);
  switch (bytecode::OpOf(w)) {
    case bytecode::Op::Call:
      unwrap = true;
      if ((w & bytecode::kCallNoReceiver) != 0) recv = object::Undefined();
      break;
    case bytecode::Op::CallSpread:
      break;
    case bytecode::Op::New:
    case bytecode::Op::NewSpread:
    case bytecode::Op::SuperCall:
    case bytecode::Op::SuperCallSpread:
      construct = true;
      break;
    case bytecode::Op::ApplyArguments:
      unwrap = true;
      b = 2;
      break;
    default:
      return {};
  }
  FunctionCell* callee = asFunction(reg(a));
  if (callee == nullptr) return {};
  if (unwrap && isCallOrApply(rs, callee->data.self)) {
    callee = asFunction(recv);
    if (callee == nullptr) return {};
    recv = b >= 1 ? reg(a + 2) : object::Undefined();
  }
  if (unwrap) {
    if (const int kind = reflectCall(rs, callee->data.self); kind != 0) {
      // Reflect.apply(f, this, list) and Reflect.construct(f, list): the arguments after the
      // callee sit one register further on when call or apply was unwrapped first.
      const std::uint32_t first = a + 2;
      if (b < 1) return {};
      callee = asFunction(reg(first));
      if (callee == nullptr) return {};
      recv = b > 1 ? reg(first + 1) : object::Undefined();
      if (kind == 2) construct = true;
    }
  }
  for (int hops = 0; callee->data.kind == FuncKind::Bound && hops < 10000; hops++) {
    recv = callee->data.thisValue;
    FunctionCell* t = asFunction(object::ObjectValue(callee->data.boundTarget));
    if (t == nullptr) return {};
    callee = t;
  }
  if (construct) {
    if (!isConstructor(callee)) return {};
    return {callee->data.self, nullptr, kSiteConstruct, true};
  }
  auto [o, flags] = stackReceiver(rs, recv);
  return {callee->data.self, o, flags, true};
}

std::vector<StackFrame> captureStackInto(RealmState& rs, object::Object* skip, std::int32_t limit) {
  std::vector<StackFrame> out;
  if (rs.nframes == 0 || limit <= 0) return out;
  object::Object* pending = skip;
  const std::size_t n = static_cast<std::size_t>(limit);
  auto record = [&](object::Object* f, object::Object* recv, std::uint32_t pc,
                    std::uint32_t flags) {
    if (pending != nullptr && f == pending) {
      out.clear();
      pending = nullptr;
      return;
    }
    if (out.size() < n) out.push_back(StackFrame{f, recv, pc, flags});
  };
  const std::uint32_t top = rs.nframes - 1;
  if (const CallSite cs = callSite(rs, top); cs.ok && isNativeFunction(cs.fn)) {
    record(cs.fn, cs.recv, 0, cs.flags);
  }
  for (std::uint32_t i = top + 1; i-- > 0;) {
    if (pending == nullptr && out.size() >= n) break;
    const FrameInfo& fr = rs.frames[i];
    object::Object* f = fr.fn->data.self;
    const std::uint32_t pc = fr.pc & 0xFFFFFF;
    object::Object* recv = nullptr;
    std::uint32_t flags = 0;
    CallSite native;
    if (i > 0) {
      const CallSite c = callSite(rs, i - 1);
      if (c.ok && c.fn == f) {
        recv = c.recv;
        flags = c.flags;
      } else if (c.ok && isNativeFunction(c.fn)) {
        native = c;
      }
    }
    const bytecode::Function* code = fr.fn->data.code;
    const bool failedEntry = i == top && code != nullptr && pc < code->Code.size() &&
                             bytecode::OpOf(code->Code[pc]) == bytecode::Op::CtorEntry;
    if (!failedEntry) record(f, recv, pc, flags);
    if (native.ok) record(native.fn, native.recv, 0, native.flags);
  }
  if (out.empty()) return out;
  if (pending != nullptr && asFunction(object::ObjectValue(pending)) != nullptr &&
      !isNativeFunction(pending)) {
    out.clear();
  }
  return out;
}

std::vector<StackFrame> captureStack(RealmState& rs) {
  const auto [limit, usable] = stackTraceLimit(rs);
  if (!usable) return {};
  return captureStackInto(rs, nullptr, limit);
}

// ---- the text of a stack ----

std::string initialFunctionName(object::Object* fn) {
  const FunctionCell* f = asFunction(object::ObjectValue(fn));
  if (f == nullptr || f->data.name == nullptr) return {};
  return f->data.name->HostString();
}

std::string stackFunctionName(RealmState& rs, object::Object* fn) {
  if (auto [v, ok] = lookupDataNoThrow(rs, fn, rs.obj->Key("name")); ok && object::IsString(v)) {
    return object::AsString(v)->HostString();
  }
  return initialFunctionName(fn);
}

bool isIdentifierName(std::string_view text) {
  if (text.empty()) return false;
  bool first = true;
  for (std::size_t i = 0; i < text.size();) {
    const base::utf8::Decoded d = base::utf8::DecodeRune(text.substr(i));
    const char32_t r = d.rune;
    i += d.width > 0 ? d.width : 1;
    bool ok;
    if (r < 0x80) {
      ok = r == '$' || r == '_' || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') ||
           (!first && r >= '0' && r <= '9');
    } else {
      ok = base::unicode::IsIDStart(r) ||
           (!first && (base::unicode::IsIDContinue(r) || r == 0x200C || r == 0x200D));
    }
    if (!ok) return false;
    first = false;
  }
  return true;
}

namespace {

// The name searches of one formatting: a step counter that gives up when an interrupt is
// pending.
class StackText {
 public:
  explicit StackText(RealmState& rs) : rs_(rs) {}

  void appendCallSite(std::string& out, const StackFrame& f) {
    const std::string name = stackFunctionName(rs_, f.Fn);
    if ((f.Flags & kSiteConstruct) != 0) {
      out += "new ";
      out += name.empty() ? "<anonymous>" : name;
      appendLocationInParens(out, f);
    } else if ((f.Flags & kSiteReceiver) != 0) {
      appendMethodCall(out, f, name);
      appendLocationInParens(out, f);
    } else if (name.empty()) {
      appendFrameLocation(out, f);
    } else {
      out += name;
      appendLocationInParens(out, f);
    }
  }

 private:
  bool step() {
    if ((++steps_ & 4095) == 0 && rs_.interrupt.load(std::memory_order_relaxed) < 0)
      stopped_ = true;
    return !stopped_;
  }

  void appendLocationInParens(std::string& out, const StackFrame& f) {
    out += " (";
    appendFrameLocation(out, f);
    out += ')';
  }

  static void appendFrameLocation(std::string& out, const StackFrame& f) {
    const FunctionCell* fc = asFunction(object::ObjectValue(f.Fn));
    const bytecode::Function* code =
        fc != nullptr && fc->data.kind == FuncKind::Script ? fc->data.code : nullptr;
    if (code != nullptr && code->Source && !code->Source->Name.empty()) {
      out += code->Source->Name;
    } else {
      out += "<anonymous>";
    }
    if (code == nullptr) return;
    const auto [line, col] = code->Position(f.PC);
    if (line > 0) {
      out += ':' + std::to_string(line) + ':' + std::to_string(col);
    }
  }

  void appendMethodCall(std::string& out, const StackFrame& f, const std::string& name) {
    const std::string type = stackTypeName(f);
    const std::string method = stackMethodName(f);
    if (!name.empty()) {
      if (!type.empty() && isIdentifierName(name) && name != type) out += type + ".";
      out += name;
      if (!method.empty() && method != name && !name.ends_with("." + method) &&
          !name.ends_with(" " + method)) {
        out += " [as " + method + "]";
      }
      return;
    }
    if (!type.empty()) out += type + ".";
    out += method.empty() ? "<anonymous>" : method;
  }

  std::string stackTypeName(const StackFrame& f) {
    if ((f.Flags & kSitePrimitive) != 0)
      return constructorName(f.Recv, nullptr, (f.Flags >> 8) & 0xFF);
    if (asFunction(object::ObjectValue(f.Recv)) != nullptr) {
      std::string n = stackFunctionName(rs_, f.Recv);
      if (!n.empty()) return n;
    }
    return constructorName(f.Recv, f.Recv, f.Recv->cls);
  }

  std::string constructorName(object::Object* o, object::Object* self, std::uint32_t cls) {
    object::Object* json = asObject(rs_.intrinsics.JSON);
    object::Object* math = asObject(rs_.intrinsics.Math);
    for (object::Object* p = o; p != nullptr && step(); p = p->Proto()) {
      if (p == json) return "JSON";
      if (p == math) return "Math";
      if (p == self) continue;
      const object::OwnCell c = p->getOwnCell(*rs_.obj, rs_.obj->Key("constructor"));
      if (!c.found || (c.attrs & object::AttrAccessor) != 0) continue;
      const FunctionCell* fc = asFunction(c.value);
      if (fc == nullptr || fc->data.kind == FuncKind::Bound) continue;
      std::string n = initialFunctionName(fc->data.self);
      if (!n.empty() && n != "Object") return n;
    }
    return object::ClassNameOf(static_cast<std::uint8_t>(cls > 38 ? 0 : cls));
  }

  // Whether a property cell holds fn as its value, getter or setter.
  static bool holds(const object::OwnCell& c, object::Object* fn) {
    if ((c.attrs & object::AttrAccessor) != 0) {
      const object::Accessor* acc = object::AsAccessor(c.value);
      return acc != nullptr && (acc->Get == fn || acc->Set == fn);
    }
    return asObject(c.value) == fn;
  }

  std::string stackMethodName(const StackFrame& f) {
    const FunctionCell* fc = asFunction(object::ObjectValue(f.Fn));
    if (fc == nullptr || f.Recv == nullptr) return {};
    std::string name = initialFunctionName(f.Fn);
    if (name.starts_with("get ") || name.starts_with("set ")) name.erase(0, 4);
    if (!name.empty()) {
      const PropertyKey k = rs_.obj->Key(name);
      for (object::Object* p = f.Recv; p != nullptr && step(); p = p->Proto()) {
        const object::OwnCell c = p->getOwnCell(*rs_.obj, k);
        if (!c.found) continue;
        return holds(c, f.Fn) ? name : std::string();
      }
    }
    return inferMethodName(f);
  }

  std::string inferMethodName(const StackFrame& f) {
    std::string found;
    bool any = false;
    for (object::Object* p = f.Recv; p != nullptr && step(); p = p->Proto()) {
      object::KeyList keys(rs_.heap);
      p->OwnPropertyKeys(*rs_.obj, keys);
      for (std::size_t i = 0; i < keys.size(); i++) {
        if (!step()) return {};
        const PropertyKey k = keys[i];
        if (k.IsSymbol()) continue;
        const object::OwnCell c = p->getOwnCell(*rs_.obj, k);
        if (!c.found || (c.attrs & object::AttrEnumerable) == 0 || !holds(c, f.Fn)) continue;
        std::string text = rs_.obj->names().ToJSString(k)->HostString();
        if (any && text != found) return {};
        found = std::move(text);
        any = true;
      }
    }
    return stopped_ ? std::string() : found;
  }

  RealmState& rs_;
  std::uint64_t steps_ = 0;
  bool stopped_ = false;
};

}  // namespace

std::string formatStack(RealmState& rs, std::span<const StackFrame> frames) {
  StackText t(rs);
  std::string out;
  for (std::size_t i = 0; i < frames.size(); i++) {
    if (i > 0) out += '\n';
    out += "    at ";
    t.appendCallSite(out, frames[i]);
  }
  return out;
}

}  // namespace zolt::engine
