// Atoms: the one interned String per content in the whole process, in the shared space. Static
// atoms (the engine's own names, ids 1 to N) are made during start-up; every other atom is made
// on demand in one of two process-wide tables (ASCII and UTF-16 text), each of 256 shards with
// one lock.
//
// Dynamic atoms are reclaimable entries of the shared space: the tables hold them weakly, and an
// atom that no runtime reaches in an epoch is swept (its slot is cleared by the sweep hook, its
// tag stays until the shard's next rebuild). A lookup revives what it finds under the shard's
// lock, so it never returns an atom the sweep is freeing. Holders that no runtime traces (shared
// shapes, code keys held in malloc memory) pin their atoms with gc::SharedSpace::Pin; constant
// atoms of compiled code are pinned when made. Static atoms are immortal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zolt/gc/heap.h"
#include "zolt/object/string.h"

namespace zolt::object {

// The static atom for an engine name, made on first request. Only during engine start-up,
// before any runtime runs: the static map is read without a lock afterwards.
String* staticAtom(std::string_view name);
// The static atom with this text, or null.
String* lookupStaticAtom(std::string_view name);
// Static atoms made during start-up have the ids 1 to this count.
std::uint32_t staticAtomCount();

// The process-wide atom for ASCII text (callers consult the static map first).
String* globalASCIIAtom(std::string_view bytes);
// A constant atom for a short ASCII constant of compiled code (flagConst), or null when the text
// is longer than 64 bytes, is a static atom, or already has a non-constant atom.
String* constASCIIAtom(std::string_view bytes);
// The process-wide atom for flat UTF-16 content.
String* globalUTF16Atom(std::u16string_view units);

// The per-runtime caches in front of the atom tables (a realm keeps one, inside its
// NameTables). They hold their atoms for the collector: they must be traced from the runtime's
// roots, or a cached atom could be reclaimed and then returned.
class InternCache {
 public:
  // The atom with s's content (s itself when interned).
  String* Intern(String* s);
  // The atom for host UTF-8 text.
  String* InternHostString(std::string_view text);
  String* internASCII(std::string_view bytes);
  String* internUTF16(std::u16string_view units);

  void Trace(gc::Visitor& visitor) const;
  std::size_t asciiEntries() const { return ascii_.size(); }
  bool hasASCIICache() const { return hasASCII_; }

 private:
  bool admit(bool& present);
  template <typename Map, typename Text, typename Make>
  String* cached(Map& map, bool& present, Text text, Make make);

  std::unordered_map<std::string, String*> ascii_;
  std::unordered_map<std::u16string, String*> utf16_;
  bool hasASCII_ = false;
  bool hasUTF16_ = false;
  std::uint8_t lookups_ = 0;
};

// Table internals exposed for tests: the slot count of the shard that text would land in.
std::uint32_t asciiShardSlots(std::string_view bytes);

}  // namespace zolt::object
