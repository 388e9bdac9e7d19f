// The power, network and secrets modules: battery and idle state, keeping the machine awake,
// suspend, resume and screen-lock events; whether the machine is online and metered; small
// secrets by service and key in the system's credential store. Power and network calls run on
// the main thread; the credential store is called off it. Any thread may call.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/error.h"
#include "vantu/internal/platform/types.h"

namespace vantu {

using NetworkStatus = platform::NetworkStatus;

class PowerModule {
 public:
  bool IsOnBattery();
  std::chrono::nanoseconds IdleTime();
  // The returned function ends the hold; calling it again does nothing.
  base::Result<std::function<void()>> KeepAwakeWithError(std::string reason, bool display);
  std::function<void()> KeepRunning(std::string reason);
  // Each registration also starts watching the platform's power events.
  std::function<void()> OnBatteryChanged(std::function<void(bool)> fn);
  std::function<void()> OnSuspend(std::function<void()> fn);
  std::function<void()> OnResume(std::function<void()> fn);
  std::function<void()> OnLockScreen(std::function<void()> fn);
  std::function<void()> OnUnlockScreen(std::function<void()> fn);
  // A power event the back end reported ("suspend", "resume", "power-source", "lock-screen",
  // "unlock-screen"); main thread.
  void event(const std::string& name);
};

class NetworkModule {
 public:
  NetworkStatus Status();
  std::function<void()> OnChanged(std::function<void(NetworkStatus)> fn);
  // A change the back end reported; main thread.
  void changed(bool online, bool metered);
};

// The largest secret value in bytes.
inline constexpr std::size_t MaxSecretSize = 2560;

// The credential store has no entry for the key.
extern const base::Error ErrSecretNotFound;  // "vantu: secret not found"

class SecretsModule {
 public:
  SecretsModule() = default;
  // The module for a service; empty means the application's own.
  SecretsModule Service(std::string name) const;
  base::Status Set(const std::string& key, const std::string& value) const;
  base::Result<std::string> Get(const std::string& key) const;
  base::Status Delete(const std::string& key) const;

 private:
  base::Result<std::string> serviceName() const;
  std::string service_;
};

extern PowerModule Power;
extern NetworkModule Network;
extern SecretsModule Secrets;

}  // namespace vantu
