// TypeScript mode: the shared state, speculative parsing (try a reading, rewind on failure)
// and the memo of assignment expressions that keeps retried readings linear.
#include "zolt/syntax/parser_impl.h"

namespace zolt::syntax {

namespace {
constexpr std::int64_t kMemoBytes = 64;
constexpr std::string_view kErasableOnly = " is not supported: only erasable TypeScript is";
}  // namespace

void Parser::tsUnsupported(std::int64_t pos, std::string_view what) {
  fail(pos, std::string(what).append(kErasableOnly));
}

void Parser::tsPoll() {
  if (stop && *stop && tsx->specs % 1024 == 0) stopNow();
  tsx->specs++;
}

Parser::Snap Parser::tsSave() {
  return Snap{
      lx,       awaitKw, yieldKw,   prevEnd,       depth,   funcDepth,   nonArrowDepth,  inLoop,
      inSwitch, labels,  labelBase, pendingLabels, asyncNL, spreadComma, scratch.size(), tsx->st};
}

void Parser::tsRewind(Snap& s) {
  lx = s.lx;
  ctx.err.reset();
  awaitKw = s.awaitKw;
  yieldKw = s.yieldKw;
  prevEnd = s.prevEnd;
  depth = s.depth;
  funcDepth = s.funcDepth;
  nonArrowDepth = s.nonArrowDepth;
  inLoop = s.inLoop;
  inSwitch = s.inSwitch;
  labels = std::move(s.labels);
  labelIndex.clear();
  for (std::size_t i = 0; i < labels.size(); i++) labelIndex[labels[i].name] = std::int64_t(i);
  labelBase = s.labelBase;
  pendingLabels = s.pendingLabels;
  asyncNL = s.asyncNL;
  spreadComma = s.spreadComma;
  if (scratch.size() > s.scratch) scratch.resize(s.scratch);
  tsx->st = std::move(s.st);
}

// Called with a syntax-error abort in flight: lets it continue when it must not be absorbed,
// and otherwise remembers the type-argument lists it left open.
void Parser::tsRecover(std::size_t argsLen) {
  if (tsx->unwinding) throw Bailout{};
  if (ctx.err && ctx.err->Message().starts_with("Nesting too deep")) {
    tsx->unwinding = true;
    throw Bailout{};
  }
  auto& args = tsx->st.args;
  for (std::size_t i = argsLen; i < args.size(); i++) tsx->badArgs.insert(args[i]);
}

[[gnu::noinline]] bool Parser::tsAttempt(void (*run)(void*), void* attempt) {
  tsPoll();
  Snap s = tsSave();
  tsx->spec++;
  try {
    run(attempt);
  } catch (const Bailout&) {
    tsx->spec--;
    tsRecover(s.st.args.size());
    tsRewind(s);
    return false;
  } catch (...) {
    tsx->spec--;
    tsx->unwinding = true;
    throw;
  }
  tsx->spec--;
  return true;
}

[[gnu::noinline]] bool Parser::tsProbe(bool (*run)(void*), void* probe) {
  tsPoll();
  Snap s = tsSave();
  tsx->spec++;
  bool r = false;
  try {
    r = run(probe);
  } catch (const Bailout&) {
    tsx->spec--;
    tsRecover(s.st.args.size());
    tsRewind(s);
    return false;
  } catch (...) {
    tsx->spec--;
    tsx->unwinding = true;
    throw;
  }
  tsx->spec--;
  tsRewind(s);
  return r;
}

void Parser::tsCast(Node* x, std::uint8_t bits) { tsx->casts[x] |= bits; }

std::uint8_t Parser::tsCastOf(const Node* x) const {
  if (tsx->casts.empty()) return 0;
  auto it = tsx->casts.find(x);
  return it == tsx->casts.end() ? 0 : it->second;
}

void Parser::tsRecord(std::string_view name, std::uint8_t bit) {
  if (tsx->st.recTop) {
    tsx->info->names[std::string(name)] |= bit;
    return;
  }
  auto& ns = tsx->st.ns;
  if (ns.empty()) return;
  if (!ns.back()) ns.back() = &tsx->tables.emplace_back();
  (*ns.back())[name] |= bit;
}

// ---- the memo ----

TsReuseKey Parser::tsReuseKeyFor(bool noIn) {
  const TsState& st = tsx->st;
  return TsReuseKey{lx.start,
                    lx.end,
                    prevEnd,
                    lx.tok,
                    lx.nlBefore,
                    noIn,
                    lx.strict,
                    awaitKw,
                    yieldKw,
                    st.coverItem == lx.start + 1,
                    st.blockRet,
                    st.noCond,
                    st.bodiless,
                    st.ambient,
                    funcDepth,
                    nonArrowDepth,
                    inLoop,
                    inSwitch,
                    std::int64_t(labels.size()),
                    labelBase,
                    pendingLabels};
}

namespace {
bool ownParenFlag(const Node* x, bool* flag) {
  switch (x->kind) {
    case NodeKind::ArrayLit:
      *flag = static_cast<const ArrayLit*>(x)->parenthesized;
      return true;
    case NodeKind::ObjectLit:
      *flag = static_cast<const ObjectLit*>(x)->parenthesized;
      return true;
    case NodeKind::LogicalExpr:
      *flag = static_cast<const LogicalExpr*>(x)->parenthesized;
      return true;
    default:
      return false;
  }
}
}  // namespace

Expr* Parser::tsAssignRecorded(bool noIn) {
  TsReuseKey key = tsReuseKeyFor(noIn);
  std::int32_t d0 = depth;
  std::int32_t savedPeak = tsx->peak;
  tsx->tracking++;
  tsx->peak = d0;
  limit = d0;
  struct Done {
    Parser& p;
    std::int32_t savedPeak;
    ~Done() {
      p.tsx->peak = std::max(savedPeak, p.tsx->peak);
      p.tsx->tracking--;
      p.limit = p.tsx->tracking == 0 ? kMaxNesting : p.tsx->peak;
    }
  } done{*this, savedPeak};
  Expr* x;
  try {
    x = tsAssign(noIn);
  } catch (const Bailout&) {
    if (!tsx->unwinding && ctx.err && !ctx.err->Message().starts_with("Nesting too deep")) {
      tsx->failed.try_emplace(key, *ctx.err);
    }
    throw;
  }
  if (prevEnd - key.pos >= kMemoBytes) {
    TsReuse r;
    r.x = x;
    r.deep = tsx->peak - d0;
    bool flag = false;
    r.paren = ownParenFlag(x, &flag) ? flag : parens.contains(x);
    r.cast = tsCastOf(x);
    r.end = lx;
    r.prevEnd = prevEnd;
    r.asyncNL = asyncNL;
    r.spreadComma = spreadComma;
    tsx->reuse.insert_or_assign(key, r);
  }
  return x;
}

Expr* Parser::tsReused(bool noIn) {
  auto it = tsx->reuse.find(tsReuseKeyFor(noIn));
  if (it == tsx->reuse.end()) return nullptr;
  const TsReuse& r = it->second;
  if (r.deep + depth > kMaxNesting) return nullptr;
  if (tsx->tracking > 0 && tsx->peak < r.deep + depth) {
    tsx->peak = r.deep + depth;
    limit = tsx->peak;
  }
  Expr* y = copyExpr(r.x);
  switch (y->kind) {
    case NodeKind::ArrayLit:
      Cast<ArrayLit>(y)->parenthesized = r.paren;
      break;
    case NodeKind::ObjectLit:
      Cast<ObjectLit>(y)->parenthesized = r.paren;
      break;
    case NodeKind::LogicalExpr:
      Cast<LogicalExpr>(y)->parenthesized = r.paren;
      break;
    case NodeKind::Ident:
    case NodeKind::AssignExpr:
      if (r.paren) parens.insert(y);
      break;
    default:
      break;
  }
  if (r.cast != 0) tsCast(y, r.cast);
  lx = r.end;
  prevEnd = r.prevEnd;
  asyncNL = r.asyncNL;
  spreadComma = r.spreadComma;
  tsx->st.blockRet = false;
  return y;
}

Expr* Parser::copyExpr(Expr* x) {
  switch (x->kind) {
#define ZOLT_COPY_NODE(name) \
  case NodeKind::name:       \
    return arena->New<name>(*static_cast<name*>(x));
    ZOLT_COPY_NODE(Ident)
    ZOLT_COPY_NODE(ThisExpr)
    ZOLT_COPY_NODE(SuperExpr)
    ZOLT_COPY_NODE(NewTarget)
    ZOLT_COPY_NODE(ImportMeta)
    ZOLT_COPY_NODE(ImportCall)
    ZOLT_COPY_NODE(NumberLit)
    ZOLT_COPY_NODE(BigIntLit)
    ZOLT_COPY_NODE(StringLit)
    ZOLT_COPY_NODE(BoolLit)
    ZOLT_COPY_NODE(NullLit)
    ZOLT_COPY_NODE(RegexLit)
    ZOLT_COPY_NODE(PrivateName)
    ZOLT_COPY_NODE(TemplateLit)
    ZOLT_COPY_NODE(TaggedTemplate)
    ZOLT_COPY_NODE(ArrayLit)
    ZOLT_COPY_NODE(ObjectLit)
    ZOLT_COPY_NODE(UnaryExpr)
    ZOLT_COPY_NODE(UpdateExpr)
    ZOLT_COPY_NODE(BinaryExpr)
    ZOLT_COPY_NODE(LogicalExpr)
    ZOLT_COPY_NODE(AssignExpr)
    ZOLT_COPY_NODE(CondExpr)
    ZOLT_COPY_NODE(SeqExpr)
    ZOLT_COPY_NODE(CallExpr)
    ZOLT_COPY_NODE(NewExpr)
    ZOLT_COPY_NODE(MemberExpr)
    ZOLT_COPY_NODE(OptChain)
    ZOLT_COPY_NODE(SpreadElem)
    ZOLT_COPY_NODE(YieldExpr)
    ZOLT_COPY_NODE(AwaitExpr)
    ZOLT_COPY_NODE(Function)
    ZOLT_COPY_NODE(Class)
#undef ZOLT_COPY_NODE
    default:
      return x;
  }
}

// The assignment-expression parser's TypeScript dispatch.
Expr* Parser::tsAssignDispatch(bool noIn) {
  if (!tsx->reuse.empty()) {
    if (Expr* x = tsReused(noIn)) return x;
  }
  if (tsx->spec <= 0) return tsAssign(noIn);
  if (!tsx->failed.empty()) {
    // The tables only ever skip readings that failed, so the same parse fails again: fail now
    // (the enclosing attempt rolls the error back; outside attempts the text is parsed).
    auto it = tsx->failed.find(tsReuseKeyFor(noIn));
    if (it != tsx->failed.end()) {
      ctx.err = it->second;
      throw Bailout{};
    }
  }
  return tsAssignRecorded(noIn);
}

}  // namespace zolt::syntax
