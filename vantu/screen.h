// The shell and screen modules: opening URLs and paths with their handlers, the trash, icons,
// installed applications and the beep; the displays, the primary display, the display nearest
// a point or overlapping a rectangle most, the cursor position and a displays-changed event.
// Back-end calls run on the main thread, except the application queries. Any thread may call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "vantu/internal/platform/types.h"

namespace vantu {

struct InstalledApp {
  std::string Name;
  std::string ID;
  std::string Path;
  friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

class ShellModule {
 public:
  base::Status OpenExternal(std::string url);
  base::Status OpenPath(std::string path);
  void ShowItemInFolder(std::string path);
  base::Status TrashItem(const std::string& path);
  base::Result<std::string> TrashItemResult(const std::string& path);
  base::Status PreviewItem(const std::string& path);
  base::Result<std::string> FileIcon(std::string path, int size);
  base::Result<std::string> TypeIcon(std::string extension, int size);
  // By lower-cased name, then path; equal ones keep the system's order.
  base::Result<std::vector<InstalledApp>> InstalledApps();
  base::Status LaunchApp(const InstalledApp& app);
  base::Result<InstalledApp> DefaultApp(std::string extension);
  void Beep();
};

using Point = platform::Point;
using Rectangle = platform::Rect;
using Display = platform::Display;

class ScreenModule {
 public:
  std::vector<Display> Displays();
  Display PrimaryDisplay();
  Point CursorScreenPoint();
  Display DisplayNearestPoint(Point p);
  Display DisplayMatching(Rectangle r);
  platform::PanelCapabilities PanelCapabilities();
  std::function<void()> OnDisplaysChanged(std::function<void()> fn);
};

extern ShellModule Shell;
extern ScreenModule Screen;

}  // namespace vantu
