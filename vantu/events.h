// Event records delivered to listeners. Events whose default action a listener can stop start
// with Preventable: every listener is called, then the firing code reads DefaultPrevented.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace vantu {

struct Preventable {
  // Stops the event's default action. There is no way back: a listener cannot un-prevent.
  void PreventDefault() { prevented = true; }
  bool DefaultPrevented() const { return prevented; }

 private:
  bool prevented = false;
};

// Before-quit and will-quit of the application.
struct QuitEvent : Preventable {
  bool SessionEnding = false;
};
// A page's title is about to change.
struct TitleEvent : Preventable {
  std::string Title;
};
// A navigation is about to start.
struct NavigateEvent : Preventable {
  std::string URL;
  bool UserInitiated = false;
};
// A download is about to start.
struct DownloadEvent : Preventable {
  std::string URL;
  std::string SuggestedName;
  std::string Path;
};

// A finished download.
struct Download {
  std::string URL;
  std::string Path;
  base::Error Err;
};
struct LoadError {
  std::string URL;
  int Code = 0;
  std::string Description;
};
// Files dropped on a window.
struct FileDropEvent {
  std::vector<std::string> Paths;
  int X = 0;
  int Y = 0;
};

}  // namespace vantu
