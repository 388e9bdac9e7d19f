// For tests of the application object and the modules: the settings of a test application.
#pragma once

#include <chrono>

#include "vantu/app.h"

namespace vantu::testing_app {

// No force-stop timer, unpackaged, no launch arguments.
inline void MakeQuiet(Application& app) {
  app.setForceStopDelay(std::chrono::nanoseconds::zero());
  Application::BuildInfo build;
  build.Identifier.clear();
  app.setBuildInfo(build);
  app.setLaunchArguments({}, "");
}

}  // namespace vantu::testing_app
