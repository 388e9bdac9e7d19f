// The process-wide state of the framework's system modules (menus, recent documents, global
// shortcuts, notifications), owned by the Framework so that each test starts from a fresh one.
#pragma once

#include "vantu/menu_internal.h"
#include "vantu/notification_internal.h"
#include "vantu/recent_internal.h"
#include "vantu/shortcut.h"

namespace vantu {

class Application;
// Points the application's hooks for hot keys, menu clicks and notifications at the modules.
void installModuleHooks(Application& app);

struct Modules {
  MenuState menus;
  RecentState recent;
  GlobalShortcutModule shortcuts;
  NotificationTable notifications;
};

}  // namespace vantu
