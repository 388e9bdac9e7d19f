// The RegExp built-in: compiled patterns shared by every realm of the process, RegExp objects and
// their payload, the per-realm state, execution with lastIndex and the match results, and the
// pieces that the Symbol-keyed methods, the String methods and the interpreter share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/object/builder.h"
#include "zolt/object/symbol.h"
#include "zolt/regexp/bt.h"
#include "zolt/regexp/literal.h"
#include "zolt/regexp/nat.h"
#include "zolt/regexp/run.h"
#include "zolt/regexp/simple.h"
#include "zolt/regexp/translate.h"

namespace zolt::engine {

inline constexpr std::uint8_t kPayloadRegExp = 16;

// What a compiled pattern builds on first use: the literal prefilter and, for exact patterns,
// the NFA program.
struct reFast {
  std::optional<regexp::reLiteral> lit;
  std::optional<regexp::natProg> nat;
};

// What an exact pattern builds the first time a subject is too long for its NFA program (or it
// has none): the linear-time matcher's program and the thread-list program.
struct reLinear {
  std::optional<regexp::re2Prog> re2;
  std::optional<regexp::natProg> pike;
};

// One pattern and flags compiled: immutable once built apart from the lazily published members,
// which go once from empty to a value. Shared by every realm and thread.
struct compiledRegExp {
  regexp::translatedRegExp tr;  // names and the empty-match bit for every pattern
  regexp::regexpFlags flags;
  std::string key;  // the cache key's pattern bytes
  std::u16string units;
  bool exact = false;
  std::optional<regexp::simpleClass> simple;
  std::optional<regexp::runPattern> run;

  // Owners of the lazily built members, and their addresses published after them: every match
  // reads the address (a plain acquire load) instead of taking a reference to the owner.
  mutable std::atomic<std::shared_ptr<const regexp::btProg>> bt;
  mutable std::atomic<std::shared_ptr<const reFast>> fast;
  mutable std::atomic<std::shared_ptr<const reLinear>> linear;
  mutable std::atomic<const regexp::btProg*> btAt{nullptr};
  mutable std::atomic<const reFast*> fastAt{nullptr};
  mutable std::atomic<const reLinear*> linearAt{nullptr};
  // Stored in the process-wide table, which keeps it for the life of the process; a record that
  // is not belongs to the realms that hold it.
  mutable std::atomic<bool> inShared{false};

  // Capture groups plus one.
  std::int32_t ngroups() const { return std::int32_t(tr.names.size()); }
  const regexp::btProg& btProgram() const;
  const reFast& fastPaths() const;
  const reLinear& linearPaths() const;
  // The malloc memory of the record and of the members built so far (an estimate: the
  // linear-time matcher's own caches are not counted).
  std::int64_t bytes() const;
};
using CompiledRegExp = std::shared_ptr<const compiledRegExp>;

// The payload of a RegExp object.
struct RegExpData : gc::Cell {
  static const gc::CellKind kKind;
  String* source = nullptr;
  String* flags = nullptr;  // the canonical flag text
  CompiledRegExp c;
  // The realm whose legacy static properties its matches update; null for an object made
  // through a subclass (its matches make them unavailable).
  const RealmState* legacy = nullptr;
};

// A regular-expression literal's site, in its function's metadata (shared by every realm and
// thread): the pattern and flag strings and the compiled pattern, set by the first realm that
// evaluates the literal, so that later evaluations neither convert its text nor look it up.
struct RegExpSite {
  std::atomic<bool> ready{false};
  // Set once, under mu, before ready is published; never changed afterwards.
  String* source = nullptr;  // pinned atoms of the shared space
  String* flags = nullptr;   // the canonical flag text
  CompiledRegExp c;
  std::mutex mu;
};

// The realm's RegExp state, made on first use.
struct RegExpState {
  std::unordered_map<std::string, CompiledRegExp> cache;
  object::Shape* shape = nullptr;  // a fresh RegExp with the realm's RegExp.prototype
  regexp::natMachine nat;
  // The last two subjects transcoded for the linear-time matcher, by String identity and mode, so
  // that a loop of exec calls over one long string transcodes it once.
  struct transcoded {
    String* s = nullptr;
    bool unicode = false;
    std::shared_ptr<const regexp::re2Subject> conv;
  };
  transcoded subjects[2];
  std::uint32_t subjNext = 0;
  // Match positions of the operations that only ask whether there is a match.
  std::vector<std::int32_t> scratch;
  // The last successful built-in match: subject, pattern, and where it was found (>= 0: a
  // search from there with the pattern's own sticky flag; <= -2: anchored at -at - 2). The legacy
  // static properties are computed from it when read.
  enum class Last : std::uint8_t { kNone, kMatch, kInvalid, kInput };
  Last last = Last::kNone;
  String* lastS = nullptr;
  CompiledRegExp lastC;
  std::int32_t lastAt = 0;
  // The match redone from that record, kept while the record is unchanged.
  String* matS = nullptr;
  CompiledRegExp matC;
  std::int32_t matAt = 0;
  std::vector<std::int32_t> matSlots;
  // The RegExp.prototype guard: the prototype's shape and the watched slots' values as installed.
  object::Shape* protoShape = nullptr;
  std::vector<std::pair<std::uint32_t, Value>> watched;
  // Shapes of exec results, built on first use: the Array root with index, input and groups
  // (writable, enumerable, configurable), that shape with indices after them, and the indices
  // Array's (its root with groups).
  object::Shape* execShape = nullptr;
  object::Shape* execShapeD = nullptr;
  object::Shape* indicesShape = nullptr;
  // The groups objects' shapes of the patterns with named groups matched lately: for each group,
  // the slot of its name (-1 for an unnamed group), a name's slot being where its first group
  // put it.
  struct groupsLayout {
    CompiledRegExp c;
    object::Shape* shape = nullptr;
    std::vector<std::int32_t> slotOf;
    std::uint32_t count = 0;
  };
  groupsLayout layouts[4];
  std::uint32_t layoutNext = 0;
  // The source and flag strings (by identity) of the last RegExp made from strings, with its
  // canonical flag text and compiled pattern: a loop constructing one pattern repeats none of
  // the flag parsing and key building.
  String* ctorSource = nullptr;
  String* ctorFlags = nullptr;
  String* ctorCanon = nullptr;
  CompiledRegExp ctorC;
  // The built-in functions whose identity the protocol checks.
  Value execFn = object::Undefined();
  Value iterProto = object::Undefined();
};
RegExpState& regexpState(RealmState& rs);
// Traces the realm's RegExp state and reports the malloc memory it holds: the records only this
// process's realms own (not those of the process-wide table), the transcoded subjects and the
// matchers' scratch.
void traceRegExps(RealmState& rs, gc::Visitor& v);
// Charges memory taken for regular expressions to the realm's account (a hit interrupts it).
void chargeRegExp(RealmState& rs, std::int64_t bytes);
// The lazily built members of a record, charged to the realm that builds them.
const reFast& fastPathsFor(RealmState& rs, const compiledRegExp& c);
const reLinear& linearPathsFor(RealmState& rs, const compiledRegExp& c);
const regexp::btProg& btProgramFor(RealmState& rs, const compiledRegExp& c);

// ---- compilation and objects ----
base::Result<CompiledRegExp> compileRegExp(RealmState& rs, String* pattern,
                                           const regexp::regexpFlags& flags);
// A RegExp object from source and flag strings (the constructor's last steps and literals).
base::Result<Value> regexpFromStrings(RealmState& rs, object::Object* proto, String* source,
                                      String* flags);
// A RegExp object of a compiled pattern; flags is its canonical flag text.
base::Result<Value> newRegExpObject(RealmState& rs, object::Object* proto, String* source,
                                    String* flags, CompiledRegExp c);
// The payload of a RegExp object, or null.
RegExpData* regexpDataOf(Value v);
// ToString of pattern and flags in that order, undefined giving the empty string.
base::Status patternAndFlags(RealmState& rs, Value pattern, Value flags, gc::Rooted<String*>& p,
                             gc::Rooted<String*>& f);
// RegExpCreate (pattern, flags) as the String methods use it.
base::Result<Value> regexpCreate(RealmState& rs, Value pattern, Value flags);

// ---- execution ----
// A subject prepared once per operation.
struct reSubject {
  String* s = nullptr;
  object::FlatView f;
  regexp::btInput in;
  std::shared_ptr<const regexp::re2Subject> conv;
};
void initSubject(reSubject& subj, String* s, const compiledRegExp& c);
// One search from start (only there when sticky); slots in UTF-16 units. The error is a script
// exception (interruption, stack overflow).
// Without wantSlots only the answer counts: slots may be left with anything.
base::Result<bool> matchAt(RealmState& rs, const compiledRegExp& c, reSubject& subj,
                           std::int32_t start, bool sticky, std::vector<std::int32_t>& slots,
                           bool wantSlots = true);
// Whether c matches anywhere in s, searching from 0 with no lastIndex, positions or result.
base::Result<bool> matchesFrom0(RealmState& rs, const compiledRegExp& c, String* s);
// The longest text (in bytes of the linear-time matcher's form) that its own find-all and
// replace-all take whole.
inline constexpr std::int64_t kLinearWholeText = 65536;
// The subject in the linear-time matcher's form when that matcher may take it whole (it exists,
// the text is short enough for kLinearWholeText and the matcher's budget, and the subject needs
// no backtracker); else null.
const regexp::re2Subject* linearSubject(RealmState& rs, const compiledRegExp& c,
                                        const reLinear& lp, reSubject& subj);
// Every match of a global search from 0 (2 × ngroups positions each, UTF-16 units) appended to
// out by the linear-time matcher over the whole text, when c cannot match empty, is not sticky
// and the subject suits it (linearSubject, and not one for the NFA program); false when the
// caller's own loop must do it.
base::Result<bool> findAllLinear(RealmState& rs, const compiledRegExp& c, reSubject& subj,
                                 std::vector<std::int32_t>& out);
// Every match of a global search from 0 appended to out as findAllLinear does, when c is a
// single-class pattern or the subject is in the NFA program's form; false when the caller's own
// loop must do it.
base::Result<bool> findAllNat(RealmState& rs, const compiledRegExp& c, reSubject& subj,
                              std::vector<std::int32_t>& out);
// The index after one more character from i (a code point in the unicode mode).
std::int32_t advanceIndex(const reSubject& subj, std::int32_t i, bool unicode);
// Records the last successful match of d for the legacy statics (d null: a match of c by an
// operation that always records).
void noteMatch(RealmState& rs, const RegExpData* d, String* s, std::int32_t at);
void noteMatchOf(RealmState& rs, const CompiledRegExp& c, String* s, std::int32_t at);
// RegExpBuiltinExec: the match slots or none (lastIndex read and written as the standard does).
base::Result<bool> regexpBuiltinExec(RealmState& rs, Value r, RegExpData* d, String* s,
                                     std::vector<std::int32_t>& slots);
// The exec result array of a match.
base::Result<Value> regexpExecResult(RealmState& rs, const CompiledRegExp& c, String* s,
                                     std::span<const std::int32_t> slots);
// The groups object of a match from its captures (groups 1 and on, strings or undefined): one
// property per name, in the order of the names' first groups, holding the capture of whichever
// group of that name took part.
base::Result<Value> regexpGroups(RealmState& rs, const CompiledRegExp& c,
                                 std::span<const Value> captures);
// RegExpExec: the user's exec when there is one, else the built-in; an object or null.
base::Result<Value> regexpExec(RealmState& rs, Value r, String* s);
// Whether r is a RegExp whose shape is the fresh one and whose prototype's watched properties
// are all as installed.
RegExpData* pristineRegExp(RealmState& rs, Value r);
// The prototype part of that test alone.
bool regexpProtoIntact(RealmState& rs);
// NewRegExp and RegExpTest, the instructions of regular-expression literals.
std::int64_t regexpOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, std::uint32_t pc);
base::Status setLastIndex(RealmState& rs, Value r, double v);
base::Result<std::int64_t> getLastIndex(RealmState& rs, Value r);

// ---- substitution ----
// GetSubstitution appended to b; captures are strings or undefined, namedCaptures undefined or
// an object.
base::Status appendSubstitution(RealmState& rs, object::StringBuilder& b, String* matched,
                                String* s, std::int32_t position, std::span<const Value> captures,
                                Value namedCaptures, String* replacement);

// A replacement template (ASCII) in the linear-time matcher's rewrite syntax for c's groups, or
// none when that syntax cannot say it ("$`", "$'", a group above 9, a name two groups share).
std::optional<std::string> jsTemplateToHost(std::string_view t, const compiledRegExp& c);

// The legacy static properties and RegExp.prototype.compile.
void installRegExpStatics(RealmState& rs);
base::Result<Value> regexpProtoCompile(Realm& realm, Value self, std::span<const Value> args);

// RegExp.prototype's own method for w (match, replace or split) when pattern is a RegExp of the
// fresh shape and that method is the built-in data property: looking it up could run no script,
// so a caller may call it directly. Null otherwise.
NativeFunc regexpSymbolFast(RealmState& rs, Value pattern, object::WellKnown w);

// Installers of the protocol file.
void installRegExpProtocol(RealmState& rs);

}  // namespace zolt::engine
