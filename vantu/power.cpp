// The power, network and secrets modules.
#include "vantu/power.h"

#include <memory>
#include <utility>

#include "base/errorf.h"
#include "vantu/app.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

PowerModule Power;
NetworkModule Network;
SecretsModule Secrets;
const base::Error ErrSecretNotFound = platform::ErrSecretNotFound;

namespace {

// A release that runs the platform's release on the main thread, at most once.
std::function<void()> releaseOnce(platform::Release release) {
  auto once = std::make_shared<std::once_flag>();
  auto fn = std::make_shared<platform::Release>(std::move(release));
  return [once, fn] { std::call_once(*once, [&] { onMain([fn] { (*fn)(); }); }); };
}

void startPowerWatch() {
  PowerState& p = modules().power;
  {
    std::lock_guard lock(p.mu);
    if (p.watching) return;
    p.watching = true;
  }
  App().WhenReady([] {
    PowerState& st = modules().power;
    const bool on = backend().Power().OnBattery();
    {
      std::lock_guard lock(st.mu);
      if (!st.lastBatteryKnown) {
        st.lastBattery = on;
        st.lastBatteryKnown = true;
      }
    }
    backend().Power().Watch();
  });
}

std::function<void()> watched(listeners<void()>& l, std::function<void()> fn) {
  auto remove = l.add(std::move(fn));
  startPowerWatch();
  return remove;
}

void notifyBatteryChange() {
  PowerState& p = modules().power;
  const bool on = backend().Power().OnBattery();
  bool changed;
  {
    std::lock_guard lock(p.mu);
    changed = !p.lastBatteryKnown || on != p.lastBattery;
    p.lastBattery = on;
    p.lastBatteryKnown = true;
  }
  if (changed) fire1(p.onBatteryChanged, on);
}

base::Error checkSecretName(const char* what, const std::string& name) {
  if (name.empty()) return base::Errorf("vantu: empty secret %s", what);
  if (name.size() > 256) {
    return base::Errorf("vantu: secret %s has %d bytes, more than %d", what, name.size(), 256);
  }
  if (name.find('\0') != std::string::npos) {
    return base::Errorf("vantu: secret %s %q contains NUL", what, name);
  }
  return {};
}

base::Error wrapSecretErr(const base::Error& err) {
  if (!err || err.same(platform::ErrSecretNotFound)) return err;
  return base::Errorf("vantu: secrets: %w", err);
}

base::Status statusOf(base::Error err) {
  if (err) return std::unexpected(std::move(err));
  return {};
}

}  // namespace

// ---- power ----

bool PowerModule::IsOnBattery() {
  return onMainValue([] { return backend().Power().OnBattery(); });
}

std::chrono::nanoseconds PowerModule::IdleTime() {
  requireInitialized("Power.IdleTime");
  return onMainValue([] { return backend().Power().IdleTime(); });
}

base::Result<std::function<void()>> PowerModule::KeepAwakeWithError(std::string reason,
                                                                    bool display) {
  requireInitialized("Power.KeepAwake");
  platform::Release release =
      onMainValue([&] { return backend().Power().KeepAwake(display, std::move(reason)); });
  if (!release) return std::unexpected(base::New("vantu: power keep-awake unavailable"));
  return releaseOnce(std::move(release));
}

std::function<void()> PowerModule::KeepRunning(std::string reason) {
  requireInitialized("Power.KeepRunning");
  platform::Release release =
      onMainValue([&] { return backend().Power().KeepRunning(std::move(reason)); });
  if (!release) return [] {};
  return releaseOnce(std::move(release));
}

std::function<void()> PowerModule::OnBatteryChanged(std::function<void(bool)> fn) {
  auto remove = modules().power.onBatteryChanged.add(std::move(fn));
  startPowerWatch();
  return remove;
}
std::function<void()> PowerModule::OnSuspend(std::function<void()> fn) {
  return watched(modules().power.onSuspend, std::move(fn));
}
std::function<void()> PowerModule::OnResume(std::function<void()> fn) {
  return watched(modules().power.onResume, std::move(fn));
}
std::function<void()> PowerModule::OnLockScreen(std::function<void()> fn) {
  return watched(modules().power.onLockScreen, std::move(fn));
}
std::function<void()> PowerModule::OnUnlockScreen(std::function<void()> fn) {
  return watched(modules().power.onUnlockScreen, std::move(fn));
}

void PowerModule::event(const std::string& name) {
  PowerState& p = modules().power;
  if (name == "resume") {
    notifyBatteryChange();
    fire(p.onResume);
  } else if (name == "suspend") {
    fire(p.onSuspend);
  } else if (name == "lock-screen") {
    fire(p.onLockScreen);
  } else if (name == "unlock-screen") {
    fire(p.onUnlockScreen);
  } else if (name == "power-source") {
    notifyBatteryChange();
  }
}

// ---- network ----

NetworkStatus NetworkModule::Status() {
  requireInitialized("Network.Status");
  return onMainValue([] { return backend().Network().Status(); });
}

std::function<void()> NetworkModule::OnChanged(std::function<void(NetworkStatus)> fn) {
  NetworkState& n = modules().network;
  auto remove = n.onChanged.add(std::move(fn));
  bool start = false;
  {
    std::lock_guard lock(n.mu);
    start = !std::exchange(n.watching, true);
  }
  if (start) {
    App().WhenReady([] {
      NetworkState& st = modules().network;
      backend().Network().Watch();
      const NetworkStatus now = backend().Network().Status();
      std::lock_guard lock(st.mu);
      st.last = now;
    });
  }
  return remove;
}

void NetworkModule::changed(bool online, bool metered) {
  NetworkState& n = modules().network;
  const NetworkStatus now{online, metered};
  bool differs;
  {
    std::lock_guard lock(n.mu);
    differs = !(n.last == now);
    n.last = now;
  }
  if (differs) fire1(n.onChanged, now);
}

// ---- secrets ----

SecretsModule SecretsModule::Service(std::string name) const {
  SecretsModule m;
  m.service_ = std::move(name);
  return m;
}

base::Result<std::string> SecretsModule::serviceName() const {
  if (service_.empty()) return App().appID();
  if (base::Error err = checkSecretName("service", service_)) return std::unexpected(err);
  return service_;
}

base::Status SecretsModule::Set(const std::string& key, const std::string& value) const {
  if (base::Error err = checkSecretName("key", key)) return std::unexpected(err);
  auto service = serviceName();
  if (!service) return std::unexpected(service.error());
  if (value.size() > MaxSecretSize) {
    return std::unexpected(
        base::Errorf("vantu: secret %q has %d bytes, more than MaxSecretSize (%d)", key,
                     value.size(), MaxSecretSize));
  }
  return statusOf(offMain([&] {
    auto st = backend().Secrets().SetSecret(*service, key, value);
    return wrapSecretErr(st ? base::Error{} : st.error());
  }));
}

base::Result<std::string> SecretsModule::Get(const std::string& key) const {
  if (base::Error err = checkSecretName("key", key)) return std::unexpected(err);
  auto service = serviceName();
  if (!service) return std::unexpected(service.error());
  return offMain([&]() -> base::Result<std::string> {
    auto got = backend().Secrets().Secret(*service, key);
    if (!got) return std::unexpected(wrapSecretErr(got.error()));
    return got;
  });
}

base::Status SecretsModule::Delete(const std::string& key) const {
  if (base::Error err = checkSecretName("key", key)) return std::unexpected(err);
  auto service = serviceName();
  if (!service) return std::unexpected(service.error());
  return statusOf(offMain([&] {
    auto st = backend().Secrets().DeleteSecret(*service, key);
    return wrapSecretErr(st ? base::Error{} : st.error());
  }));
}

}  // namespace vantu
