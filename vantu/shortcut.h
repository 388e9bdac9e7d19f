// Global shortcuts: system-wide hot keys registered by accelerator text, whichever application
// has the focus. Two spellings of one key combination are one shortcut (the canonical text of
// the accelerator is the identity). Registration is two-phase: the canonical text is reserved
// under the lock, the back end registers the hot key on the main thread outside it, and the
// registration commits only if the reservation still stands.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/error.h"

namespace vantu {

struct GlobalShortcutOptions {
  std::string Description;
  // Told which keys the system bound to the shortcut, where a back end reports it.
  std::function<void(const std::string&)> OnKeys;
};

class GlobalShortcutModule {
 public:
  using Handler = std::function<void()>;

  // Any thread. Errors: the accelerator's parse error, "vantu: shortcut X is already
  // registered", the back end's refusal, "vantu: shortcut X was unregistered while it was
  // being registered", "vantu: the event loop has stopped".
  base::Status Register(const std::string& accelerator, Handler handler);
  base::Status RegisterWith(const std::string& accelerator, GlobalShortcutOptions options,
                            Handler handler);
  // True also while a registration is in progress; false for text that does not parse.
  bool IsRegistered(const std::string& accelerator);
  void Unregister(const std::string& accelerator);
  void UnregisterAll();

  // Main thread, from the application handler.
  void pressed(int id);
  void bound(int id, const std::string& keys);

 private:
  std::mutex mu_;  // guards everything below; never held across a back-end or handler call
  int next_ = 0;
  std::unordered_map<std::string, int> byKey_;  // registered or being registered
  std::unordered_map<int, Handler> byID_;       // committed
  std::unordered_map<int, std::string> keyByID_;
  std::unordered_map<int, std::function<void(const std::string&)>> onKeys_;
  std::unordered_map<int, std::string> keys_;
};

// The process's global-shortcut module (owned by the framework).
GlobalShortcutModule& GlobalShortcut();

}  // namespace vantu
