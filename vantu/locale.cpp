// The locale module. All recomputation runs on the main thread; the published snapshot is
// swapped atomically so that any thread reads it without the locale mutex, which is never held
// across a platform call, a listener or a file write.
#include "vantu/i18n/locale.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "vantu/app.h"
#include "vantu/app_internal.h"
#include "vantu/appfile_internal.h"
#include "vantu/framework.h"
#include "vantu/i18n/catalog.h"
#include "vantu/i18n/pseudo.h"
#include "vantu/internal/l10n/l10n.h"
#include "vantu/locale_internal.h"
#include "vantu/mainloop_internal.h"

namespace vantu {

namespace {

std::string_view trimmed(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

LocaleState& state() { return modules().locale; }

std::string envLocale() {
  const char* v = std::getenv("VANTU_LOCALE");
  return v ? std::string(trimmed(v)) : std::string();
}

// Locale mutex held.
std::vector<std::string> appLanguagesLocked(const LocaleState& s) {
  if (!s.languages.empty()) return s.languages;
  std::vector<std::string> declared = i18n::Languages();
  if (!declared.empty()) return declared;
  return {"en"};
}

std::vector<std::string> appLanguages() {
  LocaleState& s = state();
  std::lock_guard lock(s.mu);
  return appLanguagesLocked(s);
}

void loadLocale() {
  LocaleState& s = state();
  {
    std::lock_guard lock(s.mu);
    if (s.loaded) return;
    s.loaded = true;
  }
  const std::string env = envLocale();
  std::string value = env;
  if (env.empty()) {
    if (auto saved = backend().App().SavedLocale()) {
      value = *saved;
    } else {
      value = readLocaleFile();
    }
  }
  std::string tag = i18n::Normalize(value);
  std::lock_guard lock(s.mu);
  s.fromEnvironment = !env.empty() && !tag.empty();
  s.chosen = std::move(tag);
}

void saveLocale(const std::string& tag) {
  if (backend().App().SaveLocale(tag)) return;
  auto path = localeFilePath();
  if (!path) return;
  std::error_code ec;
  if (tag.empty()) {
    std::filesystem::remove(*path, ec);
    return;
  }
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
  if (ec) return;
  const std::string tmp = *path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << tag << '\n';
    out.close();
    if (!out) return;
  }
  (void)replaceAppFile(tmp, *path);
}

void publishLanguages(const LocaleSnapshot& shown) {
  backend().App().SetLanguages(webLanguages(shown), appRightToLeft());
}

void callHook(const std::function<void()>& fn) {
  if (fn) fn();
}

}  // namespace

base::Result<std::string> localeFilePath() {
  auto dir = App().Path("userData");
  if (!dir) return dir;
  return (std::filesystem::path(*dir) / "locale").string();
}

std::string readLocaleFile() {
  auto path = localeFilePath();
  if (!path) return {};
  auto bytes = readAppFile(*path);
  if (!bytes) return {};
  return std::string(trimmed(*bytes));
}

std::string regionCode(std::string_view tag) {
  std::size_t pos = tag.find('-');
  while (pos != std::string_view::npos) {
    const std::size_t next = tag.find('-', pos + 1);
    std::string_view sub =
        tag.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1);
    if ((sub.size() == 2 && sub[0] >= 'A' && sub[0] <= 'Z') ||
        (sub.size() == 3 && base::ascii::IsDigit(sub[0]))) {
      return std::string(sub);
    }
    pos = next;
  }
  return {};
}

std::string regionLocale(std::string_view value) {
  const std::size_t at = value.find('@');
  if (at == std::string_view::npos) return i18n::Normalize(value);
  const std::string_view head = value.substr(0, at);
  std::string_view rest = value.substr(at + 1);
  std::string_view rg;
  bool found = false;
  for (;;) {
    const std::size_t semi = rest.find(';');
    const std::string_view entry = rest.substr(0, semi);
    const std::size_t eq = entry.find('=');
    if (base::ascii::EqualFold(entry.substr(0, eq), "rg")) {
      found = true;
      rg = eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
    }
    if (semi == std::string_view::npos) break;
    rest = rest.substr(semi + 1);
  }
  std::string tag = i18n::Normalize(head);
  if (found && rg.size() >= 2 && !tag.empty()) {
    const std::string code = regionCode(tag);
    if (!code.empty() && tag.ends_with("-" + code)) tag.resize(tag.size() - code.size() - 1);
    tag += "-" + base::ascii::Upper(rg.substr(0, 2));
    std::string out = i18n::Normalize(tag);
    if (!out.empty()) return out;
  }
  return i18n::Normalize(head);
}

i18n::Region regionOf(const platform::Region& pr, std::span<const std::string> preferred) {
  i18n::Region r;
  r.Locale = regionLocale(pr.Locale);
  if (r.Locale.empty() && !preferred.empty()) r.Locale = preferred.front();
  r.FirstWeekday = pr.FirstWeekday;
  if (r.FirstWeekday < 0 || r.FirstWeekday > 6) {
    r.FirstWeekday = r.Locale.empty() ? 1 : i18n::FirstWeekday(r.Locale);
  }
  r.HourCycle = pr.HourCycle;
  if (r.HourCycle != 12 && r.HourCycle != 24) {
    r.HourCycle = r.Locale.empty() ? 24 : i18n::HourCycle(r.Locale);
  }
  return r;
}

std::string resolveLocale(const std::string& chosen, std::span<const std::string> preferred,
                          std::span<const std::string> languages) {
  if (i18n::IsPseudo(chosen)) return chosen;
  std::vector<std::string> candidates;
  if (!chosen.empty()) candidates.push_back(chosen);
  candidates.insert(candidates.end(), preferred.begin(), preferred.end());
  std::string best = i18n::Match(candidates, languages);
  if (best.empty() && !languages.empty()) best = languages.front();
  return best;
}

std::vector<std::string> normalizeLanguages(std::span<const std::string> tags) {
  std::vector<std::string> out;
  for (const std::string& t : tags) {
    std::string n = i18n::Normalize(t);
    if (n.empty() || std::find(out.begin(), out.end(), n) != out.end()) continue;
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<std::string> webLanguages(const LocaleSnapshot& shown) {
  std::vector<std::string> out{shown.locale};
  for (const std::string& p : shown.preferred) {
    bool seen = false;
    for (const std::string& o : out) seen = seen || base::ascii::EqualFold(o, p);
    if (!seen) out.push_back(p);
  }
  return out;
}

bool appRightToLeft() {
  if (const char* d = std::getenv("VANTU_DIRECTION")) {
    if (std::string_view(d) == "ltr") return false;
    if (std::string_view(d) == "rtl") return true;
  }
  auto shown = shownLocale();
  return i18n::Direction(shown->locale);
}

void updateLocale(bool notify) {
  LocaleState& s = state();
  loadLocale();
  auto snap = std::make_shared<LocaleSnapshot>();
  snap->preferred = normalizeLanguages(backend().App().PreferredLanguages());
  {
    std::lock_guard lock(s.mu);
    snap->locale = resolveLocale(s.chosen, snap->preferred, appLanguagesLocked(s));
  }
  snap->region = regionOf(backend().App().Region(), snap->preferred);
  std::shared_ptr<const LocaleSnapshot> now = snap;
  std::shared_ptr<const LocaleSnapshot> old = s.shown.exchange(now);
  const bool locale_changed = !old || old->locale != now->locale;
  AppHooks& hooks = App().hooks();
  if (locale_changed && hooks.localeTexts) hooks.localeTexts(now->locale);
  if (!old) return;
  const bool region_changed = old->region.Locale != now->region.Locale ||
                              old->region.FirstWeekday != now->region.FirstWeekday ||
                              old->region.HourCycle != now->region.HourCycle;
  if ((locale_changed || old->preferred != now->preferred) && Framework::Current().initialized()) {
    publishLanguages(*now);
  }
  if (!notify || (!locale_changed && !region_changed)) return;
  if (locale_changed) {
    callHook(hooks.relabelMenus);
    fire1(s.onLocaleChanged, now->locale);
  }
  if (region_changed) fire1(s.onRegionChanged, now->region);
}

void startLocale() {
  LocaleState& s = state();
  {
    std::lock_guard lock(s.mu);
    if (!s.chosenByApp) s.loaded = false;
  }
  updateLocale(false);
  publishLanguages(*shownLocale());
  callHook(App().hooks().relabelMenus);
  const std::vector<std::string> own = l10n::catalog().Languages();
  static const std::vector<std::string> kTranslated{"ja", "zh-Hans", "zh-Hant"};
  for (const std::string& lang : appLanguages()) {
    const std::string match = i18n::Match(std::span(&lang, 1), kTranslated);
    if (match.empty() || std::find(own.begin(), own.end(), match) != own.end()) continue;
    std::fprintf(stderr,
                 "vantu: the app is written in %s but the framework's %s translations are not "
                 "loaded; add the framework's translations for %s, or translate the framework's "
                 "keys under \"vantu.\" in the app's catalogue\n",
                 lang.c_str(), match.c_str(), match.c_str());
  }
}

std::shared_ptr<const LocaleSnapshot> shownLocale() {
  LocaleState& s = state();
  if (auto shown = s.shown.load()) return shown;
  auto got = onMainValue([&s] {
    if (!s.shown.load()) updateLocale(false);
    return s.shown.load();
  });
  if (got) return got;
  // The loop no longer takes work and nothing was ever published.
  auto fallback = std::make_shared<LocaleSnapshot>();
  fallback->locale = appLanguages().front();
  fallback->region = regionOf(platform::Region{"", -1, 0}, {});
  return fallback;
}

std::string currentLocale() {
  Framework& fw = Framework::Current();
  if (auto shown = fw.modules().locale.shown.load()) return shown->locale;
  if (fw.initialized() || isMainThread()) return shownLocale()->locale;
  const std::string env = i18n::Normalize(envLocale());
  return resolveLocale(env, {}, appLanguages());
}

// ---- the application's operations ----

std::string Application::Locale() { return shownLocale()->locale; }
std::vector<std::string> Application::PreferredLanguages() { return shownLocale()->preferred; }
i18n::Region Application::Region() { return shownLocale()->region; }
std::vector<std::string> Application::Languages() { return appLanguages(); }

void Application::SetLanguages(const std::vector<std::string>& tags) {
  for (const std::string& t : tags) {
    if (i18n::Normalize(t).empty()) {
      Fatal("vantu: SetLanguages: " + std::string(trimmed(t)) + " is not a language tag");
    }
  }
  LocaleState& s = state();
  {
    std::lock_guard lock(s.mu);
    s.languages = tags;
  }
  postMain([] { updateLocale(true); });
}

void Application::SetLocale(const std::string& tag) {
  const std::string_view t = trimmed(tag);
  std::string norm;
  if (!t.empty()) {
    norm = i18n::Normalize(t);
    if (norm.empty()) Fatal("vantu: SetLocale: " + std::string(t) + " is not a language tag");
  }
  LocaleState& s = state();
  std::uint64_t gen;
  {
    std::lock_guard lock(s.mu);
    gen = ++s.generation;
  }
  auto apply = [this, gen, norm = std::move(norm), &s] {
    loadLocale();
    bool from_env;
    {
      std::lock_guard lock(s.mu);
      if (s.generation != gen) return;
      if (s.fromEnvironment && !IsReady()) return;
      s.chosen = norm;
      s.chosenByApp = true;
      from_env = s.fromEnvironment;
    }
    if (!from_env) saveLocale(norm);
    updateLocale(true);
  };
  if (isMainThread()) {
    apply();
  } else {
    postMain(std::move(apply));
  }
}

std::string Application::ChosenLocale() {
  LocaleState& s = state();
  bool ran = false;
  std::string chosen;
  onMain([&] {
    loadLocale();
    std::lock_guard lock(s.mu);
    chosen = s.chosen;
    ran = true;
  });
  if (ran) return chosen;
  std::lock_guard lock(s.mu);
  return s.chosen;
}

Application::Remove Application::OnLocaleChanged(std::function<void(const std::string&)> fn) {
  return state().onLocaleChanged.add(std::move(fn));
}
Application::Remove Application::OnRegionChanged(std::function<void(const i18n::Region&)> fn) {
  return state().onRegionChanged.add(std::move(fn));
}

}  // namespace vantu
