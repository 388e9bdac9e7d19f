#include "vantu/internal/platform/backend.h"

namespace vantu::platform {

platform::PanelCapabilities PanelCapabilitiesOf(Screen& screen) {
  if (auto* caps = As<PanelCapabilitiesScreen>(screen)) return caps->PanelCapabilities();
  return {.Positioned = true, .GlobalPointer = true, .NonFocusable = true};
}

bool NotificationSendersSupported(Backend& backend) {
  auto* caps = As<NotificationSendersBackend>(backend);
  return caps && caps->NotificationSendersSupported();
}

}  // namespace vantu::platform
