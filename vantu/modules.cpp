// The system modules' state of the process's framework and the steps they install on the
// application object.
#include <string>

#include "vantu/app.h"
#include "vantu/app_internal.h"
#include "vantu/clipboard.h"
#include "vantu/framework.h"
#include "vantu/locale_internal.h"
#include "vantu/menu_internal.h"
#include "vantu/modules_internal.h"
#include "vantu/power.h"
#include "vantu/theme.h"

namespace vantu {

Modules& modules() { return Framework::Current().modules(); }

void installModules(Application& app, Modules& m) {
  AppHooks& h = app.hooks();
  h.flushClipboard = [] { (void)Clipboard.Flush(); };
  h.closeClipboard = [&m] { m.clipboard.closed = true; };
  h.applyTheme = [] {
    Theme.apply();
    Theme.runPendingStyleSheet();
  };
  h.startLocale = [] { startLocale(); };
  h.localeChangedFromSystem = [] { updateLocale(true); };
  h.themeChanged = [] { Theme.changed(); };
  h.displaysChanged = [&m] { fire(m.displaysChanged); };
  h.powerEvent = [](std::string kind) { Power.event(kind); };
  h.networkChanged = [](platform::NetworkStatus st) { Network.changed(st.Online, st.Metered); };
  h.hotkeyPressed = [](int id) { GlobalShortcut().pressed(id); };
  h.hotkeyBound = [](int id, std::string keys) { GlobalShortcut().bound(id, keys); };
  // The focused window joins once the window layer reports it.
  h.menuItemClicked = [](int uid) { menuItemClicked(uid, nullptr); };
  h.notificationClicked = [](std::string id) { notificationClicked(id); };
  h.notificationGone = [](std::string id) { notificationGone(id); };
  // Menu labels that follow the locale read the shown one and are redone when it changes.
  m.menus.shownLocale = [] { return currentLocale(); };
  h.relabelMenus = [] { relabelMenus(); };
}

}  // namespace vantu
