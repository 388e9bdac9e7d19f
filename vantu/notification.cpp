#include <atomic>
#include <mutex>

#include "base/file.h"
#include "vantu/app.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

namespace {

NotificationTable& table() { return Framework::Current().modules().notifications; }

// "vantu-" and 26 characters of the RFC 4648 base32 alphabet from the system's random source.
std::string newNotificationID() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  unsigned char bytes[26];
  if (auto st = base::RandomBytes(bytes); !st) Fatal("vantu: no random source");
  std::string id = "vantu-";
  for (unsigned char b : bytes) id.push_back(kAlphabet[b & 31]);
  return id;
}

std::atomic<bool> imagesOn{false};

// One wait of ShowContext: the first finish decides the result.
struct ShowCall {
  ResultSlot<base::Error> slot = newResultSlot<base::Error>();
  std::once_flag once;
  std::atomic<bool> abandoned{false};
  void finish(base::Error err, bool abandon) {
    std::call_once(once, [&] {
      abandoned.store(abandon, std::memory_order_release);
      deliver(slot, std::move(err));
    });
  }
};

}  // namespace

std::shared_ptr<Notification> NewNotification(NotificationOptions options) {
  auto n = std::make_shared<Notification>();
  n->id_ = options.ID.empty() ? newNotificationID() : options.ID;
  if (!options.Image.empty()) {
    // The back end shows images without a switch of its own; the flag records the first use.
    imagesOn.store(true, std::memory_order_relaxed);
  }
  if (options.Sender && options.Sender->Name.empty()) options.Sender->Name = options.Title;
  n->opts_ = std::move(options);
  return n;
}

bool NotificationsSupported() {
  requireInitialized("NotificationsSupported");
  return onMainValue([] { return backend().NotificationsSupported(); });
}

bool NotificationSendersSupported() {
  requireInitialized("NotificationSendersSupported");
  return onMainValue([] { return platform::NotificationSendersSupported(backend()); });
}

base::Status Notification::Show() { return ShowContext(base::Context::Background()); }

base::Status Notification::ShowContext(const base::Context& ctx) {
  requireInitialized("Notification.Show");
  if (ctx.Done()) return std::unexpected(ctx.Err());
  auto self = shared_from_this();
  NotificationTable& t = table();
  std::shared_ptr<Notification> previous;
  {
    std::lock_guard lock(t.mu);
    if (auto it = t.shown.find(id_); it != t.shown.end()) previous = it->second;
    t.shown[id_] = self;
  }
  auto call = std::make_shared<ShowCall>();
  {
    auto watch = base::AfterFunc(ctx, [call, ctx] { call->finish(ctx.Err(), true); });
    auto step = [call, self, previous, ctx] {
      if (ctx.Done()) {
        call->finish(ctx.Err(), true);
        return;
      }
      auto rec = std::make_shared<platform::Notification>();
      rec->ID = self->id_;
      rec->Title = self->opts_.Title;
      rec->Subtitle = self->opts_.Subtitle;
      rec->Body = self->opts_.Body;
      rec->Silent = self->opts_.Silent;
      rec->Group = self->opts_.Group;
      rec->Image = self->opts_.Image;
      if (self->opts_.Sender) {
        const auto& s = *self->opts_.Sender;
        rec->Sender = std::make_shared<platform::NotificationSender>(
            platform::NotificationSender{s.ID, s.Name, s.Avatar});
      }
      backend().ShowNotification(rec, [call, self, previous](base::Error err) {
        call->finish(err, false);
        if (!call->abandoned.load(std::memory_order_acquire)) return;
        // The caller stopped waiting: take back what was shown unless a newer one owns the ID.
        postMain([self, previous] {
          NotificationTable& t = table();
          {
            std::lock_guard lock(t.mu);
            auto it = t.shown.find(self->id_);
            if (it != t.shown.end() && it->second != self && it->second != previous) return;
          }
          backend().RemoveNotification(self->id_);
        });
      });
    };
    if (isMainThread()) {
      step();
    } else if (!Framework::Current().mainLoop().post(std::move(step))) {
      call->finish(base::New("vantu: the event loop has stopped"), false);
    }
    base::Error result = await(call->slot);
    if (result) {
      std::lock_guard lock(t.mu);
      if (auto it = t.shown.find(id_); it != t.shown.end() && it->second == self) {
        if (previous) {
          it->second = previous;
        } else {
          t.shown.erase(it);
        }
      }
      return std::unexpected(result);
    }
  }
  return {};
}

void Notification::Close() {
  {
    NotificationTable& t = table();
    std::lock_guard lock(t.mu);
    t.shown.erase(id_);
  }
  onMain([id = id_] { backend().RemoveNotification(id); });
}

void notificationClicked(const std::string& id) {
  std::shared_ptr<Notification> n;
  {
    NotificationTable& t = table();
    std::lock_guard lock(t.mu);
    if (auto it = t.shown.find(id); it != t.shown.end()) n = it->second;
  }
  if (n) fire(n->onClick);
  fire1(App().onNotificationClick, id);
}

void notificationGone(const std::string& id) {
  std::shared_ptr<Notification> dropped;  // released outside the lock
  NotificationTable& t = table();
  std::lock_guard lock(t.mu);
  if (auto it = t.shown.find(id); it != t.shown.end()) {
    dropped = std::move(it->second);
    t.shown.erase(it);
  }
}

}  // namespace vantu
