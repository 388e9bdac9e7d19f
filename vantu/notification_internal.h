// The table of shown notifications and the click and dismissal routing of the back end.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "vantu/notification.h"

namespace vantu {

struct NotificationTable {
  std::mutex mu;  // guards shown; never held across a back-end call or a listener
  std::map<std::string, std::shared_ptr<Notification>> shown;
};

// Main thread: the notification's click listeners, then the application's.
void notificationClicked(const std::string& id);
// Main thread: the system dismissed the notification or it expired; its entry goes.
void notificationGone(const std::string& id);

}  // namespace vantu
