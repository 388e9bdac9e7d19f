#include "zolt/bytecode/bytecode.h"

#include <algorithm>
#include <unordered_map>

#include "base/errorf.h"

namespace zolt::bytecode {

std::string String(Op op) {
  if (const char* n = Name(op)) return n;
  return "Op(" + std::to_string(static_cast<int>(op)) + ")";
}

std::string String(RegKind k) {
  switch (k) {
    case RegKind::Any:
      return "any value";
    case RegKind::Object:
      return "an object";
    case RegKind::Array:
      return "an array";
    case RegKind::ForInIndex:
      return "a for-in index";
  }
  return base::Sprintf("RegKind(%d)", static_cast<int>(k));
}

std::string String(Kind k) {
  static constexpr const char* kTexts[] = {"normal", "arrow", "method", "module", "script",
                                           "class constructor", "derived constructor"};
  auto i = static_cast<std::size_t>(k);
  return i < std::size(kTexts) ? kTexts[i] : "unknown";
}

std::string String(ConstKind k) {
  static constexpr const char* kTexts[] = {"number",   "string",   "bigint", "regular expression",
                                           "template", "function", "null",   "undefined"};
  auto i = static_cast<std::size_t>(k);
  return i < std::size(kTexts) ? kTexts[i] : base::Sprintf("ConstKind(%d)", static_cast<int>(k));
}

std::optional<std::int64_t> Module::Export(std::string_view name) const {
  // std::string_view compares bytes as unsigned values, the order Exports is sorted in.
  auto it = std::lower_bound(Exports.begin(), Exports.end(), name,
                             [](const bytecode::Export& e, std::string_view n) { return e.Name < n; });
  if (it == Exports.end() || it->Name != name) return std::nullopt;
  return it->Slot;
}

struct EvalLevel::NameIndex {
  std::unordered_map<std::string_view, std::int64_t> slots;
};

EvalLevel::EvalLevel(const EvalLevel& o)
    : Kind(o.Kind), Names(o.Names), Kinds(o.Kinds), TDZ(o.TDZ), Outer(o.Outer) {}

EvalLevel& EvalLevel::operator=(const EvalLevel& o) {
  if (this == &o) return *this;
  Kind = o.Kind;
  Names = o.Names;
  Kinds = o.Kinds;
  TDZ = o.TDZ;
  Outer = o.Outer;
  delete index_.exchange(nullptr, std::memory_order_acq_rel);
  return *this;
}

EvalLevel::~EvalLevel() { delete index_.load(std::memory_order_acquire); }

std::int64_t EvalLevel::Slot(std::string_view name) const {
  if (name.empty()) return -1;
  if (Names.size() <= 8) {
    for (std::size_t i = 0; i < Names.size(); i++) {
      if (Names[i] == name) return static_cast<std::int64_t>(i);
    }
    return -1;
  }
  const NameIndex* idx = index_.load(std::memory_order_acquire);
  if (idx == nullptr) {
    auto built = std::make_unique<NameIndex>();
    built->slots.reserve(Names.size());
    for (std::size_t i = 0; i < Names.size(); i++) {
      if (!Names[i].empty()) built->slots.emplace(Names[i], static_cast<std::int64_t>(i));
    }
    // Racing builders produce equal indexes: the first published one stays, the others are
    // dropped, so nothing leaks and readers never see a half-built table.
    const NameIndex* expected = nullptr;
    if (index_.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel)) {
      idx = built.release();
    } else {
      idx = expected;
    }
  }
  auto it = idx->slots.find(name);
  return it == idx->slots.end() ? -1 : it->second;
}

std::pair<std::int32_t, std::int32_t> Function::Position(std::uint32_t pc) const {
  if (LineTable.empty()) return {0, 0};
  auto it = std::upper_bound(LineTable.begin(), LineTable.end(), pc,
                             [](std::uint32_t p, const LineEntry& e) { return p < e.PC; });
  std::size_t n = static_cast<std::size_t>(it - LineTable.begin());
  const LineEntry& e = LineTable[n == 0 ? 0 : n - 1];
  return {e.Line, e.Col};
}

std::string_view Function::SourceText() const {
  if (!Source) return {};
  const SourceInfo& s = *Source;
  if (!s.Src || s.Start < 0 || s.End < s.Start ||
      s.End > static_cast<std::int64_t>(s.Src->size()))
    return {};
  return std::string_view(*s.Src).substr(static_cast<std::size_t>(s.Start),
                                        static_cast<std::size_t>(s.End - s.Start));
}

bool Function::ParamsAtOwnSlots() const {
  if (CaptureLayout.size() < NumParams) return false;
  for (std::uint16_t i = 0; i < NumParams; i++) {
    if (CaptureLayout[i] != i) return false;
  }
  return true;
}

}  // namespace zolt::bytecode
