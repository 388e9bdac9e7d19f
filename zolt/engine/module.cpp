// Module linking: loads every module a root reaches through the host's resolver, resolves each
// import and re-export to the binding behind it, and lays out the namespaces that something
// needs. The walks keep their own stacks, so graph depth costs no native stack.
#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/errorf.h"
#include "base/utf8.h"
#include "zolt/engine/module_internal.h"

namespace zolt::engine {

namespace {

// Export resolutions that one link may take before it gives up: cyclic star exports are not
// memoised, so a hostile graph could otherwise take exponential time.
constexpr std::uint64_t kMaxResolveSteps = 20'000'000;

constexpr int kResolved = 0, kNotFound = 1, kAmbiguous = 2;

struct ResolveKey {
  std::int32_t module;
  std::string_view name;
  friend bool operator==(const ResolveKey&, const ResolveKey&) = default;
};
struct ResolveKeyHash {
  std::size_t operator()(const ResolveKey& k) const {
    return std::hash<std::string_view>()(k.name) ^ (static_cast<std::size_t>(k.module) * 0x9E3779B97F4A7C15ull);
  }
};

struct Resolution {
  ModuleBinding b;
  int st = kNotFound;
  bool cyclic = false;
};

std::string fileOf(const Template& t) { return t && t->Source ? t->Source->Name : std::string(); }

const bytecode::Links* linksOf(const Template& t) {
  return t->Module ? t->Module->Links.get() : nullptr;
}

bool isModuleTemplate(const Template& t) {
  return t && t->Kind == bytecode::Kind::Module && t->Module != nullptr;
}

// Thrown inside the linker to end the link with an error (caught by LinkModules).
struct LinkFailure {
  base::Error err;
};

class linker {
 public:
  explicit linker(const LinkOptions& o) : opts(o) {}

  const LinkOptions& opts;
  std::vector<ModuleRecord> recs;
  std::unordered_map<const bytecode::Function*, std::int32_t> byKey;
  std::unordered_map<ResolveKey, Resolution, ResolveKeyHash> resolved;
  std::uint64_t steps = 0;
  std::vector<std::shared_ptr<NsLayout>> layouts;  // per record, as built

  std::int32_t add(const Template& t) {
    const auto idx = static_cast<std::int32_t>(recs.size());
    byKey.emplace(t.get(), idx);
    ModuleRecord r;
    r.key = t;
    r.code = t;
    if (t->ScriptOrModule && opts.HostDefined) r.host = opts.HostDefined(t);
    recs.push_back(std::move(r));
    layouts.emplace_back();
    return idx;
  }

  [[noreturn]] void failRequest(std::int32_t importer, std::size_t i, base::Error cause) {
    const bytecode::Request& rq = linksOf(recs[importer].key)->Requests[i];
    throw LinkFailure{base::Error::Typed(
        LinkError{recs[importer].key, rq.Line, rq.Col, rq.Specifier, std::move(cause), {}})};
  }

  // Depth-first discovery from the root: a new module is loaded as soon as it is found, so
  // record order is discovery order.
  void load(std::int32_t root) {
    struct Frame {
      std::int32_t rec;
      std::size_t next;
    };
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      const bytecode::Links* links = linksOf(recs[f.rec].key);
      if (links == nullptr || f.next >= links->Requests.size()) {
        stack.pop_back();
        continue;
      }
      const std::int32_t importer = f.rec;
      const std::size_t i = f.next++;
      if (i == 0) recs[importer].deps.assign(links->Requests.size(), -1);
      if (!opts.Resolve) {
        failRequest(importer, i, ErrNoResolver);
      }
      auto got = opts.Resolve(recs[importer].key, i);
      if (!got) failRequest(importer, i, got.error());
      if (!isModuleTemplate(*got)) {
        failRequest(importer, i, base::New("the resolver returned no module template"));
      }
      if (auto it = byKey.find(got->get()); it != byKey.end()) {
        recs[importer].deps[i] = it->second;
        continue;
      }
      const std::int32_t idx = add(*got);
      recs[importer].deps[i] = idx;
      stack.push_back({idx, 0});
    }
  }

  // Dependencies first, each module once.
  std::vector<std::int32_t> postOrder() {
    std::vector<std::int32_t> out;
    std::vector<bool> seen(recs.size());
    struct Frame {
      std::int32_t rec;
      std::size_t next;
    };
    std::vector<Frame> stack{{0, 0}};
    seen[0] = true;
    while (!stack.empty()) {
      Frame& f = stack.back();
      const auto& deps = recs[f.rec].deps;
      if (f.next < deps.size()) {
        const std::int32_t d = deps[f.next++];
        if (!seen[d]) {
          seen[d] = true;
          stack.push_back({d, 0});
        }
        continue;
      }
      out.push_back(f.rec);
      stack.pop_back();
    }
    return out;
  }

  // ResolveExport of name in module, with memoisation of the answers that touched no cycle.
  Resolution resolve(std::int32_t module, std::string_view name, const Template& at, int line, int col) {
    struct Frame {
      ResolveKey key;
      int state = 0;  // 0 entering, 1 waiting for a re-export, 2 waiting for star i
      std::size_t star = 0;
      bool have = false;
      ModuleBinding found;
      bool cyclic = false;
    };
    std::unordered_set<ResolveKey, ResolveKeyHash> path;
    std::vector<Frame> stack;
    auto call = [&](std::int32_t m, std::string_view n) {
      Frame f;
      f.key = {m, n};
      stack.push_back(f);
    };
    call(module, name);
    Resolution ret;
    auto finish = [&](Resolution res) {
      const ResolveKey k = stack.back().key;
      path.erase(k);
      if (!res.cyclic) resolved.emplace(k, res);
      ret = res;
      stack.pop_back();
    };
    while (!stack.empty()) {
      const std::size_t top = stack.size() - 1;
      const ResolveKey k = stack[top].key;
      const ModuleRecord& rec = recs[k.module];
      const bytecode::Links* links = linksOf(rec.key);
      auto starModule = [&](std::size_t i) {
        return rec.deps[links->Stars[i].Request];
      };
      if (stack[top].state == 0) {
        if (++steps > kMaxResolveSteps) {
          throw LinkFailure{base::Error::Typed(LinkError{
              at, line, col, {}, {},
              base::Sprintf("the module graph's exports take more than %d resolution steps",
                            kMaxResolveSteps)})};
        }
        if (auto it = resolved.find(k); it != resolved.end()) {
          ret = it->second;
          stack.pop_back();
          continue;
        }
        if (path.contains(k)) {
          ret = Resolution{{}, kNotFound, true};
          stack.pop_back();
          continue;
        }
        path.insert(k);
        if (auto slot = rec.key->Module->Export(k.name)) {
          finish({{k.module, static_cast<std::int32_t>(*slot)}, kResolved, false});
          continue;
        }
        const bytecode::Reexport* re = nullptr;
        if (links != nullptr) {
          for (const bytecode::Reexport& r : links->Reexports) {
            if (r.Name == k.name) {
              re = &r;
              break;
            }
          }
        }
        if (re != nullptr) {
          const std::int32_t target = rec.deps[re->Request];
          if (re->All) {
            finish({{target, -1}, kResolved, false});
          } else {
            stack[top].state = 1;
            call(target, re->Import);
          }
          continue;
        }
        if (k.name != "default" && links != nullptr && !links->Stars.empty()) {
          stack[top].state = 2;
          call(starModule(0), k.name);
          continue;
        }
        finish({{}, kNotFound, false});
        continue;
      }
      if (stack[top].state == 1) {
        finish(ret);
        continue;
      }
      Frame& f = stack[top];
      f.cyclic = f.cyclic || ret.cyclic;
      if (ret.st == kAmbiguous) {
        finish({{}, kAmbiguous, f.cyclic});
        continue;
      }
      if (ret.st == kResolved) {
        if (!f.have) {
          f.have = true;
          f.found = ret.b;
        } else if (!(f.found == ret.b)) {
          finish({{}, kAmbiguous, f.cyclic});
          continue;
        }
      }
      if (++f.star < links->Stars.size()) {
        call(starModule(f.star), k.name);
        continue;
      }
      finish(f.have ? Resolution{f.found, kResolved, f.cyclic} : Resolution{{}, kNotFound, f.cyclic});
    }
    return ret;
  }

  [[noreturn]] void failExport(std::int32_t module, std::int32_t requested, const std::string& spec,
                               const std::string& name, int line, int col, int st) {
    (void)requested;
    const char* text = st == kAmbiguous
                           ? "The requested module '%s' contains conflicting star exports for name '%s'"
                           : "The requested module '%s' does not provide an export named '%s'";
    throw LinkFailure{base::Error::Typed(
        LinkError{recs[module].key, line, col, {}, {}, base::Sprintf(text, spec, name)})};
  }

  void link(std::int32_t m) {
    const bytecode::Links* links = linksOf(recs[m].key);
    if (links == nullptr) return;
    for (const bytecode::Reexport& re : links->Reexports) {
      if (re.All) continue;
      const Resolution r = resolve(m, re.Name, recs[m].key, re.Line, re.Col);
      if (r.st != kResolved) {
        failExport(m, recs[m].deps[re.Request], links->Requests[re.Request].Specifier, re.Import,
                   re.Line, re.Col, r.st);
      }
    }
    std::vector<ModuleBinding> imports;
    imports.reserve(links->Imports.size());
    for (const bytecode::Import& im : links->Imports) {
      const std::int32_t dep = recs[m].deps[im.Request];
      if (im.Namespace) {
        imports.push_back({dep, -1});
        layout(dep);
        continue;
      }
      const Resolution r = resolve(dep, im.Name, recs[m].key, im.Line, im.Col);
      if (r.st != kResolved) {
        failExport(m, dep, links->Requests[im.Request].Specifier, im.Name, im.Line, im.Col, r.st);
      }
      if (r.b.Slot == -1) layout(r.b.Module);
      imports.push_back(r.b);
    }
    recs[m].imports = std::move(imports);
  }

  // Every name a module exports: its own, its re-exports, and what its stars give (never
  // "default" through a star).
  std::vector<std::string_view> exportedNames(std::int32_t m) {
    std::vector<std::string_view> out;
    std::unordered_set<std::string_view> listed;
    std::vector<bool> visited(recs.size());
    std::vector<std::int32_t> work{m};
    while (!work.empty()) {
      const std::int32_t cur = work.back();
      work.pop_back();
      if (visited[cur]) continue;
      visited[cur] = true;
      const bool starred = cur != m;
      auto list = [&](std::string_view n) {
        if (starred && n == "default") return;
        if (listed.insert(n).second) out.push_back(n);
      };
      for (const bytecode::Export& e : recs[cur].key->Module->Exports) list(e.Name);
      const bytecode::Links* links = linksOf(recs[cur].key);
      if (links == nullptr) continue;
      for (const bytecode::Reexport& r : links->Reexports) list(r.Name);
      for (auto it = links->Stars.rbegin(); it != links->Stars.rend(); ++it) {
        work.push_back(recs[cur].deps[it->Request]);
      }
    }
    return out;
  }

  // The namespace layouts of m and of every namespace its names lead to.
  void layout(std::int32_t first) {
    std::vector<std::int32_t> work{first};
    while (!work.empty()) {
      const std::int32_t m = work.back();
      work.pop_back();
      if (layouts[m]) continue;
      auto l = std::make_shared<NsLayout>();
      layouts[m] = l;
      struct Entry {
        std::string_view name;
        ModuleBinding target;
      };
      std::vector<Entry> kept;
      for (std::string_view n : exportedNames(m)) {
        const Resolution r = resolve(m, n, recs[m].key, 0, 0);
        if (r.st == kResolved) kept.push_back({n, r.b});
      }
      std::sort(kept.begin(), kept.end(),
                [](const Entry& a, const Entry& b) { return compareUTF16(a.name, b.name) < 0; });
      for (const Entry& e : kept) {
        l->names.emplace_back(e.name);
        l->targets.push_back(e.target);
        if (e.target.Slot == -1 && !layouts[e.target.Module]) work.push_back(e.target.Module);
      }
    }
  }

  // Marks the modules whose bindings code that has already run can reach while their own body
  // has not run yet (an unfinished cycle), and gives each such module without requests its
  // early-exports variant.
  base::Status earlyExports() {
    const std::size_t n = recs.size();
    std::vector<std::uint32_t> num(n), low(n);
    std::vector<char> onStack(n), onPath(n), marked(n), early(n);
    std::vector<std::int32_t> sccStack;
    std::uint32_t counter = 0;
    std::int64_t P = 0;
    auto mark = [&](std::int32_t start) {
      std::vector<std::int32_t> work{start};
      while (!work.empty()) {
        const std::int32_t m = work.back();
        work.pop_back();
        if (!onStack[m] || marked[m]) continue;
        marked[m] = 1;
        if (onPath[m]) P++;
        for (auto it = recs[m].deps.rbegin(); it != recs[m].deps.rend(); ++it) work.push_back(*it);
      }
    };
    struct Frame {
      std::int32_t m;
      std::size_t next;
    };
    std::vector<Frame> frames;
    auto enter = [&](std::int32_t m) {
      num[m] = low[m] = ++counter;
      sccStack.push_back(m);
      onStack[m] = 1;
      const bytecode::Links* links = linksOf(recs[m].key);
      if ((links == nullptr || links->Requests.empty()) && P > 0) early[m] = 1;
      onPath[m] = 1;
      frames.push_back({m, 0});
    };
    enter(0);
    while (!frames.empty()) {
      Frame& f = frames.back();
      const std::int32_t m = f.m;
      if (f.next > 0) {
        const std::int32_t d = recs[m].deps[f.next - 1];
        if (onStack[d]) low[m] = std::min(low[m], std::min(num[d], low[d]));
      }
      if (f.next < recs[m].deps.size()) {
        const std::int32_t d = recs[m].deps[f.next++];
        if (num[d] == 0) enter(d);
        continue;
      }
      onPath[m] = 0;
      if (marked[m]) P--;
      for (std::int32_t d : recs[m].deps) mark(d);
      if (low[m] == num[m]) {
        for (;;) {
          const std::int32_t x = sccStack.back();
          sccStack.pop_back();
          onStack[x] = 0;
          if (x == m) break;
        }
      }
      frames.pop_back();
    }
    for (std::size_t i = 0; i < n; i++) {
      if (!early[i]) continue;
      auto v = opts.EarlyExports(recs[i].key);
      if (!v) return std::unexpected(v.error());
      const Template& key = recs[i].key;
      const Template& var = *v;
      const bytecode::Links* vl = isModuleTemplate(var) ? linksOf(var) : nullptr;
      bool ok = isModuleTemplate(var) && (vl == nullptr || vl->Requests.empty()) &&
                var->ScriptOrModule == key->ScriptOrModule &&
                var->CaptureLayout.size() == key->CaptureLayout.size() &&
                var->Module->Exports.size() == key->Module->Exports.size();
      for (std::size_t j = 0; ok && j < key->Module->Exports.size(); j++) {
        ok = var->Module->Exports[j].Name == key->Module->Exports[j].Name &&
             var->Module->Exports[j].Slot == key->Module->Exports[j].Slot;
      }
      if (!ok) return std::unexpected(base::New("engine: the EarlyExports variant of a module does not match it"));
      recs[i].code = var;
    }
    return {};
  }
};

}  // namespace

std::string LinkError::Error() const {
  if (Err) return base::Sprintf("%s:%d:%d: cannot resolve module %q: %v", fileOf(Module), Line, Col, Specifier, Err);
  return base::Sprintf("%s:%d:%d: SyntaxError: %s", fileOf(Module), Line, Col, Msg);
}

int compareUTF16(std::string_view a, std::string_view b) {
  auto key = [](char32_t r) -> std::uint64_t {
    if (r < 0x10000) return static_cast<std::uint64_t>(r) << 32;
    const std::uint64_t hi = 0xD800 + ((r - 0x10000) >> 10);
    return (hi << 32) + r;
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const base::utf8::Decoded x = base::utf8::DecodeRune(a.substr(i));
    const base::utf8::Decoded y = base::utf8::DecodeRune(b.substr(j));
    if (x.rune != y.rune) return key(x.rune) < key(y.rune) ? -1 : 1;
    i += x.width;
    j += y.width;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

base::Result<std::shared_ptr<const ModuleGraph>> LinkModules(const Template& root,
                                                             const LinkOptions& options) {
  if (!isModuleTemplate(root)) {
    return std::unexpected(base::New("engine: LinkModules requires a module template"));
  }
  linker l(options);
  try {
    l.add(root);
    l.load(0);
    if (options.EarlyExports && l.recs.size() > 1) {
      if (auto st = l.earlyExports(); !st) return std::unexpected(st.error());
    }
    for (std::int32_t m : l.postOrder()) l.link(m);
    l.layout(0);
  } catch (const LinkFailure& f) {
    return std::unexpected(f.err);
  }
  auto data = std::make_shared<GraphData>();
  const NsLayout& rootLayout = *l.layouts[0];
  std::vector<std::size_t> order(rootLayout.names.size());
  for (std::size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return rootLayout.names[x] < rootLayout.names[y]; });
  for (std::size_t i : order) {
    data->exports.push_back(rootLayout.names[i]);
    data->bindings.push_back(rootLayout.targets[i]);
  }
  for (std::size_t i = 0; i < l.recs.size(); i++) l.recs[i].ns = l.layouts[i];
  data->records = std::move(l.recs);
  return std::make_shared<const ModuleGraph>(std::move(data));
}

std::vector<Template> ModuleGraph::Records() const {
  std::vector<Template> out;
  out.reserve(data_->records.size());
  for (const ModuleRecord& r : data_->records) out.push_back(r.key);
  return out;
}

std::vector<std::string> ModuleGraph::Exports() const { return data_->exports; }

std::pair<ModuleBinding, bool> ModuleGraph::Binding(std::string_view name) const {
  const auto& ex = data_->exports;
  auto it = std::lower_bound(ex.begin(), ex.end(), name,
                             [](const std::string& a, std::string_view b) { return a < b; });
  if (it == ex.end() || *it != name) return {ModuleBinding{}, false};
  return {data_->bindings[static_cast<std::size_t>(it - ex.begin())], true};
}

}  // namespace zolt::engine
