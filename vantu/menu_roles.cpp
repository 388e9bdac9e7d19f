// Menu roles: default labels (following the shown locale), accelerators and submenus, the roles
// this platform hides, what choosing a role item does, and relabelling after a locale change.
#include <algorithm>
#include <array>
#include <string_view>

#include "vantu/app.h"
#include "vantu/internal/l10n/l10n.h"
#include "vantu/internal/platform/window.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

namespace {

struct RoleEntry {
  std::string_view role;
  std::string_view key;  // message key; empty for the application's name
  std::string_view accelerator;
  bool hidden;
};

// One line per role: label message, default accelerator, hidden on this platform.
constexpr RoleEntry kRoles[] = {
    {"undo", "menuUndo", "CmdOrCtrl+Z", false},
    {"redo", "menuRedo", "Ctrl+Y", false},
    {"cut", "menuCut", "CmdOrCtrl+X", false},
    {"copy", "menuCopy", "CmdOrCtrl+C", false},
    {"paste", "menuPaste", "CmdOrCtrl+V", false},
    {"pasteAndMatchStyle", "menuPasteAndMatchStyle", "Shift+Alt+CmdOrCtrl+V", true},
    {"delete", "menuDelete", "", false},
    {"selectAll", "menuSelectAll", "CmdOrCtrl+A", false},
    {"bold", "menuBold", "CmdOrCtrl+B", false},
    {"italic", "menuItalic", "CmdOrCtrl+I", false},
    {"underline", "menuUnderline", "CmdOrCtrl+U", false},
    {"strikethrough", "menuStrikethrough", "Shift+CmdOrCtrl+X", false},
    {"alignLeft", "menuAlignLeft", "Ctrl+L", false},
    {"alignCenter", "menuCenter", "Ctrl+E", false},
    {"alignRight", "menuAlignRight", "Ctrl+R", false},
    {"reload", "menuReload", "CmdOrCtrl+R", false},
    {"forceReload", "menuForceReload", "Shift+CmdOrCtrl+R", false},
    {"toggleDevTools", "menuToggleDevTools", "Ctrl+Shift+I", false},
    {"resetZoom", "menuActualSize", "CmdOrCtrl+0", false},
    {"zoomIn", "menuZoomIn", "CmdOrCtrl+Plus", false},
    {"zoomOut", "menuZoomOut", "CmdOrCtrl+-", false},
    {"togglefullscreen", "menuToggleFullScreen", "F11", false},
    {"minimize", "menuMinimize", "CmdOrCtrl+M", false},
    {"zoom", "menuZoom", "", false},
    // No document kind is ever linked here, so "close" reads "Close Window".
    {"close", "menuCloseWindow", "CmdOrCtrl+W", false},
    {"quit", "menuExit", "", false},
    {"new", "menuNew", "CmdOrCtrl+N", false},
    {"open", "menuOpen", "CmdOrCtrl+O", false},
    {"save", "menuSave", "CmdOrCtrl+S", false},
    {"saveAs", "menuSaveAs", "Ctrl+Shift+S", false},
    {"revert", "menuRevert", "", false},
    {"rename", "menuRename", "", false},
    {"moveTo", "menuMoveTo", "", false},
    {"duplicate", "menuDuplicate", "", false},
    {"openRecent", "menuOpenRecent", "", false},
    {"about", "menuAbout", "", true},
    {"hide", "menuHide", "Cmd+H", true},
    {"hideOthers", "menuHideOthers", "Alt+Cmd+H", true},
    {"unhide", "menuShowAll", "", true},
    {"front", "menuBringAllToFront", "", true},
    {"services", "menuServices", "", true},
    {"startSpeaking", "menuStartSpeaking", "", true},
    {"stopSpeaking", "menuStopSpeaking", "", true},
    {"help", "menuHelp", "", true},
    {"window", "menuWindow", "", true},
    {"appMenu", "", "", true},
    {"fileMenu", "menuFile", "", false},
    {"editMenu", "menuEdit", "", false},
    {"viewMenu", "menuView", "", false},
    {"formatMenu", "menuFormat", "", false},
    {"windowMenu", "menuWindow", "", false},
};

const RoleEntry* findRole(std::string_view role) {
  for (const auto& r : kRoles) {
    if (r.role == role) return &r;
  }
  return nullptr;
}

constexpr std::array<double, 17> kZoomLevels = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};

std::string locale() {
  MenuState& st = menuState();
  return st.shownLocale ? st.shownLocale() : std::string();
}

std::string format(const std::string& locale, std::string_view key, std::string_view role) {
  if (role == "about" || role == "hide") {
    i18n::MessageArgs args{{"app", App().Name()}};
    return l10n::catalog().Format(locale, key, &args);
  }
  return l10n::catalog().Format(locale, key);
}

std::vector<std::shared_ptr<MenuItem>> items(std::initializer_list<std::string_view> roles) {
  std::vector<std::shared_ptr<MenuItem>> out;
  for (auto r : roles) {
    auto item = std::make_shared<MenuItem>();
    if (r == "-") {
      item->Type = "separator";
    } else {
      item->Role = std::string(r);
    }
    out.push_back(std::move(item));
  }
  return out;
}

// The execCommand script of a web window's edit and formatting roles.
std::string execCommand(std::string_view role) {
  static constexpr std::pair<std::string_view, std::string_view> kCommands[] = {
      {"pasteAndMatchStyle", "paste"}, {"strikethrough", "strikeThrough"},
      {"alignLeft", "justifyLeft"},    {"alignCenter", "justifyCenter"},
      {"alignRight", "justifyRight"},
  };
  std::string_view command = role;
  for (auto [r, c] : kCommands) {
    if (r == role) command = c;
  }
  return "document.execCommand(\"" + std::string(command) + "\")";
}

bool oneOf(std::string_view role, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), role) != set.end();
}

}  // namespace

RoleDefault roleDefaults(const std::string& role) {
  const RoleEntry* r = findRole(role);
  if (!r) return {role, ""};
  if (r->key.empty()) return {App().Name(), ""};
  return {format(locale(), r->key, role), std::string(r->accelerator)};
}

bool hiddenRole(const std::string& role) {
  const RoleEntry* r = findRole(role);
  return r && r->hidden;
}

std::optional<std::vector<std::shared_ptr<MenuItem>>> roleSubmenu(const std::string& role) {
  if (role == "appMenu") {
    return items({"about", "-", "services", "-", "hide", "hideOthers", "unhide", "-", "quit"});
  }
  if (role == "fileMenu") return items({"quit"});  // no document kind is linked
  if (role == "editMenu") {
    return items({"undo", "redo", "-", "cut", "copy", "paste", "delete", "-", "selectAll"});
  }
  if (role == "viewMenu") {
    return items({"reload", "forceReload", "toggleDevTools", "-", "resetZoom", "zoomIn", "zoomOut",
                  "-", "togglefullscreen"});
  }
  if (role == "formatMenu") {
    return items({"bold", "italic", "underline", "strikethrough", "-", "alignLeft", "alignCenter",
                  "alignRight"});
  }
  if (role == "windowMenu") return items({"minimize", "close"});
  if (role == "openRecent") return recentMenuItems();
  return std::nullopt;
}

double nextZoom(double z, bool up) {
  if (up) {
    for (double level : kZoomLevels) {
      if (level > z + 0.001) return level;
    }
    return kZoomLevels.back();
  }
  for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it) {
    if (*it < z - 0.001) return *it;
  }
  return kZoomLevels.front();
}

void performRole(const std::string& role, const std::shared_ptr<MenuWindow>& window) {
  if (role.empty()) return;
  if (role == "quit") {
    App().Quit();
    return;
  }
  // Document roles: no document layer is linked, so they do nothing.
  if (oneOf(role, {"new", "open", "save", "saveAs", "rename", "revert", "moveTo", "duplicate"})) {
    return;
  }
  platform::Window* pw = window ? window->platformWindow() : nullptr;
  if (!pw) return;
  bool content = window->content();
  if (oneOf(role, {"reload", "forceReload", "zoomIn", "zoomOut", "resetZoom"})) {
    if (content) return;
    if (role == "reload" || role == "forceReload") {
      pw->Reload(role == "forceReload");
      return;
    }
    double z = role == "resetZoom" ? 1.0 : nextZoom(pw->Zoom(), role == "zoomIn");
    pw->SetZoom(z);
    window->zoomChanged();
    return;
  }
  if (role == "toggleDevTools") {
    if (window->hasConnection()) {
      window->toggleConnectionDevTools();
    } else if (pw->IsDevToolsOpened()) {
      pw->CloseDevTools();
    } else {
      pw->OpenDevTools();
    }
    return;
  }
  if (oneOf(role, {"undo", "redo", "cut", "copy", "paste", "delete", "selectAll",
                   "pasteAndMatchStyle", "bold", "italic", "underline", "strikethrough",
                   "alignLeft", "alignCenter", "alignRight"})) {
    if (content) {
      window->editCommand(role);
    } else {
      pw->Eval(execCommand(role));
    }
    return;
  }
  if (role == "zoom") {
    if (pw->IsMaximized()) {
      pw->Unmaximize();
    } else {
      pw->Maximize();
    }
  } else if (role == "minimize") {
    pw->Minimize();
  } else if (role == "togglefullscreen") {
    pw->SetFullScreen(!pw->IsFullScreen());
  } else if (role == "close") {
    if (auto host = window->host()) {
      host->close();
    } else {
      window->close();
    }
  }
}

void relabelMenus() {
  MenuState& st = menuState();
  std::vector<std::shared_ptr<const platform::MenuItem>> changed;
  {
    std::lock_guard lock(st.mu);
    for (auto& [uid, weak] : st.registry) {
      auto item = weak.lock();
      if (!item || item->Role.empty() || item->roleLabel.empty() ||
          item->Label != item->roleLabel) {
        continue;
      }
      std::string label = roleDefaults(item->Role).label;
      if (label == item->Label) continue;
      item->Label = label;
      item->roleLabel = label;
      changed.push_back(snapshotLocked(*item));
    }
  }
  if (changed.empty() || !App().IsReady()) return;
  if (st.applicationMenu) {
    if (auto m = st.applicationMenu()) backend().SetApplicationMenu(snapshot(m));
  }
  if (st.windows) {
    for (const auto& w : st.windows()) {
      auto m = w->menu();
      platform::Window* pw = w->platformWindow();
      if (m && pw) pw->SetMenu(snapshot(m));
    }
  }
  for (const auto& s : changed) backend().UpdateMenuItem(s);
}

void walkMenu(const std::shared_ptr<Menu>& menu,
              const std::function<void(const std::shared_ptr<MenuItem>&)>& visit) {
  if (!menu) return;
  for (const auto& item : menu->Items()) {
    visit(item);
    std::shared_ptr<Menu> sub;
    {
      std::lock_guard lock(menuState().mu);
      sub = item->sub;
    }
    walkMenu(sub, visit);
  }
}

std::shared_ptr<Menu> defaultMenu() { return nullptr; }  // no document kind is linked

platform::Texts platformTexts(const std::string& locale) {
  auto& cat = l10n::catalog();
  platform::Texts t;
  t.OK = cat.Format(locale, "ok");
  t.Cancel = cat.Format(locale, "cancel");
  t.Open = cat.Format(locale, "open");
  t.Save = cat.Format(locale, "save");
  t.SelectFolder = cat.Format(locale, "selectFolder");
  i18n::MessageArgs args{{"app", std::string(1, '\0')}};
  t.About = cat.Format(locale, "menuAbout", &args);
  return t;
}

}  // namespace vantu
