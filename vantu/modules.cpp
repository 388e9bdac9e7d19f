// Connects the back end's reports to the system modules of this package.
#include "vantu/app_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

void installModuleHooks(Application& app) {
  AppHooks& h = app.hooks();
  h.hotkeyPressed = [](int id) { GlobalShortcut().pressed(id); };
  h.hotkeyBound = [](int id, std::string keys) { GlobalShortcut().bound(id, keys); };
  // The focused window joins once the window layer reports it.
  h.menuItemClicked = [](int uid) { menuItemClicked(uid, nullptr); };
  h.notificationClicked = [](std::string id) { notificationClicked(id); };
  h.notificationGone = [](std::string id) { notificationGone(id); };
}

}  // namespace vantu
