// Message catalogues: language files listed at creation and Add, read and parsed on the first
// lookup in their language, fallback orders and formatted texts cached per catalogue and
// discarded whenever the process-wide catalogue generation moves on.
#include "vantu/i18n/catalog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/errorf.h"
#include "base/log.h"
#include "vantu/i18n/locale.h"
#include "vantu/i18n/pseudo.h"
#include "vantu/i18n/tag.h"

namespace vantu::i18n {
namespace {

constexpr std::size_t kMaxCandidates = 64;
constexpr std::size_t kMaxTexts = 4096;

std::atomic<std::uint64_t> gGeneration{0};

struct registry {
  std::mutex mu;  // guards roots
  std::vector<std::shared_ptr<Catalog>> roots;
};
registry& reg() {
  static registry* r = new registry;
  return *r;
}

std::atomic<std::shared_ptr<const std::function<std::string()>>> gLocaleFunc;

std::vector<std::shared_ptr<Catalog>> registered() {
  registry& r = reg();
  std::lock_guard lock(r.mu);
  return r.roots;
}

// The language files at the top level of a tree, by tag.
base::Result<std::vector<std::pair<std::string, std::shared_ptr<Catalog::langMsgs>>>> catalogFiles(
    const std::shared_ptr<const FileTree>& fsys) {
  std::vector<std::pair<std::string, std::shared_ptr<Catalog::langMsgs>>> out;
  for (const std::string& name : fsys->names()) {
    if (!name.ends_with(".json") || name.find('/') != std::string::npos) {
      continue;
    }
    std::string tag = name.substr(0, name.size() - 5);
    std::string norm = Normalize(tag);
    if (norm.empty() || norm != tag) {
      return std::unexpected(base::Errorf(
          "i18n: %s is not named after a BCP 47 tag, as en.json or zh-Hant.json", name));
    }
    if (IsPseudo(tag)) {
      return std::unexpected(base::Errorf(
          "i18n: %s: the pseudo locales come from the source language and have no files", name));
    }
    auto lm = std::make_shared<Catalog::langMsgs>();
    lm->fsys = fsys;
    lm->file = name;
    out.emplace_back(tag, std::move(lm));
  }
  return out;
}

void appendChain(std::vector<std::string>& out, std::string_view tag) {
  for (auto& t : chain(tag)) {
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
  }
}

base::Result<std::shared_ptr<Catalog>> newCatalog(std::shared_ptr<const FileTree> fsys,
                                                  std::string_view source) {
  std::string src = Normalize(source);
  if (src.empty() || IsPseudo(src)) {
    return std::unexpected(base::Errorf("i18n: the source language %q is not a language", source));
  }
  auto files = catalogFiles(fsys);
  if (!files) return std::unexpected(files.error());
  auto set = std::make_shared<Catalog::langSet>();
  std::vector<std::string> others;
  for (auto& [tag, lm] : *files) {
    if (tag != src) others.push_back(tag);
    set->data[tag] = lm;
  }
  if (!set->data.contains(src)) {
    return std::unexpected(
        base::Errorf("i18n: the catalog has no %s.json, the messages of its source language", src));
  }
  std::sort(others.begin(), others.end());
  set->langs.push_back(src);
  set->langs.insert(set->langs.end(), others.begin(), others.end());
  auto c = std::make_shared<Catalog>();
  c->source_ = src;
  c->set_.store(std::move(set));
  return c;
}

}  // namespace

std::uint64_t catalogGeneration() { return gGeneration.load(std::memory_order_acquire); }

base::Result<std::shared_ptr<Catalog>> NewCatalog(std::shared_ptr<const FileTree> fsys,
                                                  std::string_view source) {
  return newCatalog(std::move(fsys), source);
}

base::Result<std::shared_ptr<Catalog>> newLibraryCatalog(std::shared_ptr<const FileTree> fsys,
                                                         std::string_view source,
                                                         std::string_view ns) {
  if (ns.empty() || ns.find_first_of(".@ ") != std::string_view::npos) {
    return std::unexpected(base::Errorf("i18n: %q is not a namespace", ns));
  }
  auto c = newCatalog(std::move(fsys), source);
  if (c) (*c)->namespace_ = std::string(ns);
  return c;
}

std::vector<std::string> Catalog::Languages() const { return set_.load()->langs; }

base::Status Catalog::Add(std::shared_ptr<const FileTree> fsys) {
  auto files = catalogFiles(fsys);
  if (!files) return std::unexpected(files.error());
  std::vector<std::string> added;
  {
    std::lock_guard lock(writeMu_);
    auto cur = set_.load();
    auto next = std::make_shared<langSet>();
    next->data = cur->data;
    for (auto& [tag, lm] : *files) {
      if (next->data.contains(tag)) {
        return std::unexpected(base::Errorf("i18n: the catalog has %s already", tag));
      }
      next->data[tag] = lm;
      added.push_back(tag);
    }
    std::vector<std::string> others(cur->langs.begin() + 1, cur->langs.end());
    others.insert(others.end(), added.begin(), added.end());
    std::sort(others.begin(), others.end());
    next->langs.push_back(source_);
    next->langs.insert(next->langs.end(), others.begin(), others.end());
    set_.store(std::move(next));
  }
  bool declared;
  {
    registry& r = reg();
    std::lock_guard lock(r.mu);
    declared = std::any_of(r.roots.begin(), r.roots.end(),
                           [this](const auto& p) { return p.get() == this; });
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
  }
  if (declared) {
    std::sort(added.begin(), added.end());
    declare(source_, added);
  }
  return {};
}

void Register(std::shared_ptr<Catalog> c) {
  if (!c->namespace_.empty()) {
    std::fprintf(stderr, "i18n: Register of the catalog of a library, namespace %s\n",
                 c->namespace_.c_str());
    std::abort();
  }
  {
    registry& r = reg();
    std::lock_guard lock(r.mu);
    for (const auto& p : r.roots) {
      if (p == c) return;
    }
    r.roots.push_back(c);
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
  }
  auto langs = c->Languages();
  declare(c->source_, std::vector<std::string>(langs.begin() + 1, langs.end()));
}

void resetCatalogRegistry() {
  registry& r = reg();
  std::lock_guard lock(r.mu);
  r.roots.clear();
  gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void SetLocaleFunc(std::function<std::string()> f) {
  if (f) {
    gLocaleFunc.store(std::make_shared<const std::function<std::string()>>(std::move(f)));
  } else {
    gLocaleFunc.store(nullptr);
  }
}

std::string Locale() {
  auto f = gLocaleFunc.load();
  return f ? (*f)() : std::string();
}

void Catalog::langMsgs::load() {
  std::string path = fsys->root + "/" + file;
  auto data = fsys->read(file);
  if (!data) {
    base::log::Warn("catalog file unreadable", "path", path, "error", data.error());
    return;
  }
  auto decoded = decodeCatalogFile(*data);
  if (!decoded) {
    base::log::Warn("catalog file is not a JSON object", "path", path, "error", decoded.error());
    return;
  }
  for (const auto& name : decoded->skipped) {
    base::log::Warn("catalog message is not a string", "path", path, "id", name);
  }
  for (auto& [name, text] : decoded->messages) {
    auto m = parseMessage(text);
    if (!m) {
      base::log::Warn("catalog message skipped", "path", path, "id", name, "error", m.error());
      continue;
    }
    msgs.insert_or_assign(name, std::move(*m));
  }
}

const i18n::Message* Catalog::message(std::string_view tag, std::string_view key) const {
  auto set = set_.load();
  auto it = set->data.find(tag);
  if (it == set->data.end()) return nullptr;
  langMsgs& lm = *it->second;
  std::call_once(lm.once, [&lm] { lm.load(); });
  auto m = lm.msgs.find(key);
  return m == lm.msgs.end() ? nullptr : &m->second;
}

std::vector<Catalog::lookupSource> Catalog::sources() {
  std::vector<lookupSource> out;
  if (namespace_.empty()) {
    out.push_back({this, "", nullptr});
    return out;
  }
  for (auto& root : registered()) out.push_back({root.get(), namespace_ + ".", root});
  out.push_back({this, "", nullptr});
  return out;
}

std::shared_ptr<const std::vector<std::string>> Catalog::candidates(
    std::string_view locale, const std::vector<lookupSource>& sources) {
  std::uint64_t gen = catalogGeneration();
  {
    std::lock_guard lock(candMu_);
    if (auto it = cands_.find(locale); it != cands_.end() && it->second.generation == gen) {
      return it->second.tags;
    }
  }
  std::vector<std::string> out;
  std::string norm = Normalize(locale);
  std::string tag(cutExtensions(norm));
  if (!tag.empty() && !IsPseudo(tag)) {
    appendChain(out, tag);
    for (const auto& s : sources) {
      auto langs = s.catalog->Languages();
      if (std::find(langs.begin(), langs.end(), tag) != langs.end()) continue;
      std::string want[] = {tag};
      std::string m = Match(want, langs);
      if (!m.empty()) appendChain(out, m);
    }
  }
  if (sources.size() > 1) appendChain(out, sources.front().catalog->source_);
  appendChain(out, source_);
  auto tags = std::make_shared<const std::vector<std::string>>(std::move(out));
  std::lock_guard lock(candMu_);
  if (cands_.size() > kMaxCandidates) cands_.clear();
  cands_.insert_or_assign(std::string(locale), candEntry{gen, tags});
  return tags;
}

Catalog::Found Catalog::lookup(std::string_view locale, std::string_view key) {
  auto srcs = sources();
  auto tags = candidates(locale, srcs);
  std::string full;
  for (const auto& tag : *tags) {
    for (const auto& s : srcs) {
      std::string_view k = key;
      if (!s.prefix.empty()) {
        full = s.prefix;
        full += key;
        k = full;
      }
      if (const i18n::Message* m = s.catalog->message(tag, k)) return Found{m, tag, true};
    }
  }
  return {};
}

Catalog::Found Catalog::Message(std::string_view locale, std::string_view key) {
  return lookup(locale, key);
}

std::string Catalog::format(std::string_view locale, std::string_view key,
                            const MessageArgs* args) {
  Found f = lookup(locale, key);
  if (!f.ok) return std::string(key);
  return f.message->format(locale.empty() ? std::string_view(f.tag) : locale, f.tag, args);
}

std::string Catalog::Format(std::string_view locale, std::string_view key,
                            const MessageArgs* args) {
  if (args != nullptr && !args->empty()) return format(locale, key, args);
  std::uint64_t gen = catalogGeneration();
  {
    std::shared_lock lock(textMu_);
    if (hasTexts_ && textsVersion_ == gen) {
      if (auto l = texts_.find(locale); l != texts_.end()) {
        if (auto t = l->second.find(key); t != l->second.end()) return t->second;
      }
    }
  }
  std::string text = format(locale, key, nullptr);
  std::unique_lock lock(textMu_);
  if (!hasTexts_ || textsVersion_ != gen || textCount_ >= kMaxTexts) {
    texts_.clear();
    textCount_ = 0;
    textsVersion_ = gen;
    hasTexts_ = true;
  }
  auto& m = texts_[std::string(locale)];
  if (m.insert_or_assign(std::string(key), text).second) ++textCount_;
  return text;
}

}  // namespace vantu::i18n
