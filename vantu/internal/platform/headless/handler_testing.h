// An application handler for tests and benchmarks: Dispatch and Ready call the functions set
// on it, every other callback appends its name to a log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vantu/internal/platform/backend.h"

namespace vantu::platform::headless {

class TestHandler : public AppHandler {
 public:
  std::function<void()> OnDispatch;
  std::function<void()> OnReady;
  std::vector<std::string> Log;  // main thread only

  void Activated(bool) override { Log.push_back("Activated"); }
  void DidBecomeActive() override { Log.push_back("DidBecomeActive"); }
  void DidResignActive() override { Log.push_back("DidResignActive"); }
  void Dispatch() override {
    if (OnDispatch) OnDispatch();
  }
  void DisplaysChanged() override { Log.push_back("DisplaysChanged"); }
  void HotkeyBound(int, std::string) override { Log.push_back("HotkeyBound"); }
  void HotkeyPressed(int id) override { Log.push_back("HotkeyPressed " + std::to_string(id)); }
  void LocaleChanged() override { Log.push_back("LocaleChanged"); }
  void MediaCommand(platform::MediaCommand, std::chrono::nanoseconds) override {
    Log.push_back("MediaCommand");
  }
  void MemoryWarning() override { Log.push_back("MemoryWarning"); }
  void MenuItemClicked(int id) override { Log.push_back("MenuItemClicked " + std::to_string(id)); }
  void NetworkChanged(NetworkStatus) override { Log.push_back("NetworkChanged"); }
  void NotificationClicked(std::string) override { Log.push_back("NotificationClicked"); }
  void OpenFiles(std::vector<std::string>) override { Log.push_back("OpenFiles"); }
  void OpenURLs(std::vector<std::string>) override { Log.push_back("OpenURLs"); }
  void PowerEvent(std::string kind) override { Log.push_back("PowerEvent " + kind); }
  bool QuitRequested() override { return true; }
  void Ready() override {
    Log.push_back("Ready");
    if (OnReady) OnReady();
  }
  void Terminating() override { Log.push_back("Terminating"); }
  void ThemeChanged() override { Log.push_back("ThemeChanged"); }
};

}  // namespace vantu::platform::headless
