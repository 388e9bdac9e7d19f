// The dialog module: the system's modal dialogs for choosing files and folders, choosing where
// to save, saving a copy of a file, and message boxes. Each call blocks its caller until the
// dialog closes; on the main thread the wait keeps the event loop turning.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "vantu/internal/platform/types.h"

namespace vantu::platform {
class Window;
}

namespace vantu {

using FileFilter = platform::FileFilter;

struct OpenDialogOptions {
  platform::Window* Parent = nullptr;
  std::string Title;
  std::string DefaultPath;
  std::string ButtonLabel;
  std::string Message;
  std::vector<FileFilter> Filters;
  bool Directory = false;  // folders instead of files
  bool Multiple = false;
  bool ShowHiddenFiles = false;
  bool CreateDirectories = false;
  bool TreatPackagesAsDirectories = false;
};

struct SaveDialogOptions {
  platform::Window* Parent = nullptr;
  std::string Title;
  std::string DefaultPath;
  std::string ButtonLabel;
  std::string Message;
  std::string NameFieldLabel;
  std::vector<FileFilter> Filters;
  bool ShowHiddenFiles = false;
  bool CreateDirectories = false;
  bool TreatPackagesAsDirectories = false;
};

using MessageType = std::string;  // "info", "warning", "error", "question"

struct MessageOptions {
  platform::Window* Parent = nullptr;
  MessageType Type;
  std::string Title;
  std::string Message;
  std::string Detail;
  std::vector<std::string> Buttons;
  int DefaultButton = 0;
  int CancelButton = 0;  // 0: the first "cancel" or "no" button, else 0
  std::vector<int> DestructiveButtons;
  std::string CheckboxLabel;
  bool CheckboxChecked = false;
};

struct MessageResult {
  int Button = 0;
  bool CheckboxChecked = false;
};

class DialogModule {
 public:
  // Cancelling gives no paths.
  base::Result<std::vector<std::string>> Open(const OpenDialogOptions& options);
  // Cancelling gives the empty path.
  base::Result<std::string> Save(const SaveDialogOptions& options);
  // Asks where to save a copy of source and writes it there; the empty path when cancelled.
  base::Result<std::string> SaveCopy(const std::string& source, const std::string& name);
  base::Result<MessageResult> Message(MessageOptions options);
  void Error(std::string message, std::string detail);
};

extern DialogModule Dialog;

}  // namespace vantu
