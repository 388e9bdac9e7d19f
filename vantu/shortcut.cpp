#include "vantu/shortcut.h"

#include <optional>

#include "vantu/internal/accelerator/accelerator.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

namespace {

base::Result<std::string> canonical(const std::string& text) {
  auto acc = accelerator::Parse(text, "windows");
  if (!acc) return std::unexpected(acc.error());
  return acc->String();
}

}  // namespace

GlobalShortcutModule& GlobalShortcut() { return Framework::Current().modules().shortcuts; }

base::Status GlobalShortcutModule::Register(const std::string& accelerator, Handler handler) {
  return RegisterWith(accelerator, {}, std::move(handler));
}

base::Status GlobalShortcutModule::RegisterWith(const std::string& text,
                                                GlobalShortcutOptions options, Handler handler) {
  requireInitialized("GlobalShortcut.Register");
  auto key = canonical(text);
  if (!key) return std::unexpected(key.error());
  int id;
  {
    std::lock_guard lock(mu_);
    if (byKey_.contains(*key)) {
      return std::unexpected(base::New("vantu: shortcut " + *key + " is already registered"));
    }
    id = ++next_;
    byKey_[*key] = id;
    if (options.OnKeys) onKeys_[id] = std::move(options.OnKeys);
  }
  // Nullopt: the loop had stopped and the back end was never asked.
  auto result = onMainValue([&]() -> std::optional<base::Status> {
    return backend().RegisterHotkey(id, text, options.Description);
  });
  if (!result || !*result) {
    {
      std::lock_guard lock(mu_);
      if (auto it = byKey_.find(*key); it != byKey_.end() && it->second == id) byKey_.erase(it);
      onKeys_.erase(id);
      keys_.erase(id);
    }
    if (!result) return std::unexpected(base::New("vantu: the event loop has stopped"));
    return std::unexpected(result->error());
  }
  {
    std::lock_guard lock(mu_);
    if (auto it = byKey_.find(*key); it != byKey_.end() && it->second == id) {
      byID_[id] = std::move(handler);
      keyByID_[id] = *key;
      return {};
    }
    onKeys_.erase(id);
    keys_.erase(id);
  }
  onMain([id] { backend().UnregisterHotkey(id); });
  return std::unexpected(
      base::New("vantu: shortcut " + *key + " was unregistered while it was being registered"));
}

bool GlobalShortcutModule::IsRegistered(const std::string& text) {
  auto key = canonical(text);
  if (!key) return false;
  std::lock_guard lock(mu_);
  return byKey_.contains(*key);
}

void GlobalShortcutModule::Unregister(const std::string& text) {
  auto key = canonical(text);
  if (!key) return;
  int id = 0;
  Handler dropped;
  {
    std::lock_guard lock(mu_);
    auto it = byKey_.find(*key);
    if (it == byKey_.end()) return;
    id = it->second;
    byKey_.erase(it);
    if (auto h = byID_.find(id); h != byID_.end()) {
      dropped = std::move(h->second);
      byID_.erase(h);
    }
    keyByID_.erase(id);
    onKeys_.erase(id);
    keys_.erase(id);
  }
  onMain([id] { backend().UnregisterHotkey(id); });
}

void GlobalShortcutModule::UnregisterAll() {
  std::vector<int> ids;
  std::unordered_map<int, Handler> dropped;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, h] : byID_) ids.push_back(id);
    dropped.swap(byID_);
    byKey_.clear();
    keyByID_.clear();
    onKeys_.clear();
    keys_.clear();
  }
  if (ids.empty()) return;
  onMain([ids] {
    for (int id : ids) backend().UnregisterHotkey(id);
  });
}

void GlobalShortcutModule::pressed(int id) {
  Handler h;
  {
    std::lock_guard lock(mu_);
    auto it = byID_.find(id);
    if (it == byID_.end()) return;
    h = it->second;
  }
  if (h) h();
}

void GlobalShortcutModule::bound(int id, const std::string& text) {
  std::function<void(const std::string&)> fn;
  bool changed = false;
  {
    std::lock_guard lock(mu_);
    auto it = onKeys_.find(id);
    if (it == onKeys_.end()) return;
    fn = it->second;
    auto prev = keys_.find(id);
    changed = prev == keys_.end() || prev->second != text;
    keys_[id] = text;
  }
  if (changed && fn) fn(text);
}

}  // namespace vantu
