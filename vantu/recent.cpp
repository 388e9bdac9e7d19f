#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "base/utf8.h"
#include "pellam/json/json.h"
#include "vantu/app.h"
#include "vantu/appfile_internal.h"
#include "vantu/internal/l10n/l10n.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

namespace {

RecentState& recentState() { return Framework::Current().modules().recent; }

// recentMu held.
void loadRecentLocked(RecentState& st) {
  if (st.loaded) return;
  st.loaded = true;
  auto path = recentFile();
  if (!path) return;
  auto data = readAppFile(*path);
  if (!data) return;
  std::vector<std::string> docs;
  // A file that is not an array of strings leaves the list empty.
  if (pellam::json::Unmarshal(*data, &docs)) st.docs = std::move(docs);
}

// recentMu held. The menus are rebuilt once the change is visible.
base::Status saveRecentLocked(RecentState& st) {
  postMain([] { updateRecentMenus(); });
  auto path = recentFile();
  if (!path) return std::unexpected(path.error());
  for (const auto& d : st.docs) {
    if (!base::utf8::Valid(d)) {
      return std::unexpected(base::Errorf("vantu: recent documents: path %q is not UTF-8", d));
    }
  }
  auto text = pellam::json::Marshal(st.docs);
  if (!text) return std::unexpected(text.error());
  return writeAppFile(*path, [&](SysFile& f) -> base::Status {
    if (auto s = f.Write(*text); !s) return std::unexpected(s.err);
    return {};
  });
}

// The texts of the failed steps, the first step's first, one per line.
base::Status joined(const base::Status& a, const base::Status& b) {
  std::vector<base::Error> errs;
  if (!a) errs.push_back(a.error());
  if (!b) errs.push_back(b.error());
  if (errs.empty()) return {};
  return std::unexpected(base::Join(std::move(errs)));
}

std::string baseName(const std::string& path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

base::Result<std::string> recentFile() {
  auto dir = App().Path("userData");
  if (!dir) return std::unexpected(dir.error());
  return (std::filesystem::path(*dir) / "recent-documents.json").string();
}

base::Status addRecentDocument(const std::string& path) {
  RecentState& st = recentState();
  base::Status saved;
  {
    std::lock_guard lock(st.mu);
    loadRecentLocked(st);
    std::vector<std::string> docs{path};
    for (const auto& d : st.docs) {
      if (d != path && docs.size() < kMaxRecent) docs.push_back(d);
    }
    st.docs = std::move(docs);
    saved = saveRecentLocked(st);
  }
  auto told = onMainValue([&path] { return backend().App().AddRecentDocument(path); });
  return joined(saved, told);
}

base::Status clearRecentDocuments() {
  RecentState& st = recentState();
  base::Status saved;
  {
    std::lock_guard lock(st.mu);
    st.loaded = true;  // an old file is never read after a clear
    st.docs.clear();
    saved = saveRecentLocked(st);
  }
  auto told = onMainValue([] { return backend().App().ClearRecentDocuments(); });
  return joined(saved, told);
}

std::vector<std::string> recentDocuments() {
  RecentState& st = recentState();
  std::vector<std::string> docs;
  {
    std::lock_guard lock(st.mu);
    loadRecentLocked(st);
    docs = st.docs;
  }
  std::erase_if(docs, [](const std::string& d) {
    std::error_code ec;
    auto s = std::filesystem::status(d, ec);
    return s.type() == std::filesystem::file_type::not_found;
  });
  return docs;
}

void openRecentDocument(const std::string& path) {
  // No document layer is linked: the application's open-file listeners receive the path.
  fire1(App().onOpenFile, path);
}

std::vector<std::shared_ptr<MenuItem>> recentMenuItems() {
  std::vector<std::shared_ptr<MenuItem>> out;
  for (const auto& doc : recentDocuments()) {
    auto item = std::make_shared<MenuItem>();
    item->Label = baseName(doc);
    item->ToolTip = doc;
    item->Click = [doc](MenuItem&, std::shared_ptr<MenuWindow>) { openRecentDocument(doc); };
    out.push_back(std::move(item));
  }
  bool any = !out.empty();
  if (any) {
    auto sep = std::make_shared<MenuItem>();
    sep->Type = "separator";
    out.push_back(std::move(sep));
  }
  auto clear = std::make_shared<MenuItem>();
  MenuState& ms = menuState();
  clear->Label =
      l10n::catalog().Format(ms.shownLocale ? ms.shownLocale() : std::string(), "menuClearRecent");
  clear->Disabled = !any;
  clear->Click = [](MenuItem&, std::shared_ptr<MenuWindow>) {
    (void)Framework::Current().tasks().Go([](base::StopToken) {
      if (auto st = clearRecentDocuments(); !st) {
        base::log::Error(base::Errorf("vantu: recent documents: %v", st.error()).message());
      }
    });
  };
  out.push_back(std::move(clear));
  return out;
}

void updateRecentMenus() {
  if (!App().IsReady()) return;
  MenuState& ms = menuState();
  std::vector<std::shared_ptr<Menu>> menus;
  if (ms.applicationMenu) menus.push_back(ms.applicationMenu());
  if (ms.windows) {
    for (const auto& w : ms.windows()) menus.push_back(w->menu());
  }
  bool changed = false;
  for (const auto& m : menus) {
    walkMenu(m, [&](const std::shared_ptr<MenuItem>& item) {
      {
        std::lock_guard lock(ms.mu);
        if (item->Role != "openRecent") return;
      }
      auto fresh = recentMenuItems();  // before the menu lock: it takes the recent lock
      std::lock_guard lock(ms.mu);
      auto sub = std::make_shared<Menu>();
      for (const auto& it : fresh) {
        prepareItem(it, sub);
        sub->items.push_back(it);
      }
      item->Submenu = std::move(fresh);
      item->sub = std::move(sub);
      changed = true;
    });
  }
  if (changed) refreshMenus();
}

// ---- the application's methods ----

base::Status Application::AddRecentDocument(const std::string& path) {
  requireInitialized("App.AddRecentDocument");
  if (path.empty()) return std::unexpected(base::New("vantu: App.AddRecentDocument needs a path"));
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(base::Errorf("vantu: %s: %s", path, ec.message()));
  return addRecentDocument(abs.lexically_normal().string());
}

base::Status Application::ClearRecentDocuments() {
  requireInitialized("App.ClearRecentDocuments");
  return clearRecentDocuments();
}

std::vector<std::string> Application::RecentDocuments() { return recentDocuments(); }

// ---- jump list ----

base::Status JumpList::SetTasks(std::vector<JumpListTask> tasks) {
  requireInitialized("App.JumpList.SetTasks");
  for (const auto& t : tasks) {
    if (t.Title.empty()) {
      return std::unexpected(base::New("vantu: App.JumpList.SetTasks: every task needs a title"));
    }
  }
  base::Error err;
  onMain([&] {
    std::vector<JumpListTask> previous;
    platform::JumpList list;
    {
      std::lock_guard lock(mu_);
      previous = tasks_;
      tasks_ = tasks;
      for (const auto& t : tasks_) {
        list.Tasks.push_back(
            {t.Title, t.Description, t.Path, t.Args, t.WorkingDir, t.IconPath, t.IconIndex});
      }
    }
    if (auto st = backend().App().SetJumpList(std::move(list)); !st) {
      std::lock_guard lock(mu_);
      tasks_ = std::move(previous);
      err = st.error();
    }
  });
  if (err) return std::unexpected(err);
  return {};
}

std::vector<JumpListTask> JumpList::Tasks() {
  std::lock_guard lock(mu_);
  return tasks_;
}

}  // namespace vantu
