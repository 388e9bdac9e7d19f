// Desktop notifications. Showing one hands it to the back end and waits until the back end
// reports it shown or failed, or until the caller's context ends. A table from notification ID
// to the notification last shown under it routes clicks, which the back end reports by ID.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "vantu/listeners_internal.h"

namespace vantu {

struct NotificationSender {
  std::string ID;
  std::string Name;
  std::string Avatar;  // image bytes
};

struct NotificationOptions {
  std::string ID;  // empty: one is made; a later notification with the same ID replaces it
  std::string Title;
  std::string Subtitle;
  std::string Body;
  bool Silent = false;
  std::string Group;
  std::string Image;  // PNG; empty for none
  std::optional<NotificationSender> Sender;
};

class Notification : public std::enable_shared_from_this<Notification> {
 public:
  const std::string& ID() const { return id_; }
  base::Status Show();
  // Any thread; on the main thread the back end keeps processing events while it waits.
  base::Status ShowContext(const base::Context& ctx);
  void Close();
  std::function<void()> OnClick(std::function<void()> fn) { return onClick.add(std::move(fn)); }

  // Package-internal.
  std::string id_;
  NotificationOptions opts_;
  listeners<void()> onClick;
};

std::shared_ptr<Notification> NewNotification(NotificationOptions options);
bool NotificationsSupported();
bool NotificationSendersSupported();

}  // namespace vantu
