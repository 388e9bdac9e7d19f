// The clipboard module: the system clipboard as transfer data in several representations, plain
// text, HTML, PNG images and file lists, clearing and flushing, and a change notification.
//
// Every platform call runs on the main thread inside a clipboard operation. What the program
// writes is offered to the platform lazily, from a snapshot taken at write time, and while one
// of those representations is being produced every clipboard access of the program is refused.
// Release callbacks and change listeners never run inside a clipboard operation: they run later
// from the main thread's queue, so they may use the clipboard again. Any thread may call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "vantu/transfer/transfer.h"

namespace vantu {

struct ClipboardOptions {
  // Called once, on the main thread, when the platform no longer holds the written data.
  std::function<void()> OnRelease;
  // Asks the platform to keep the data out of clipboard monitoring and history.
  bool Concealed = false;
};

class ClipboardModule {
 public:
  base::Status Write(transfer::Data data);
  base::Status Write(transfer::Data data, ClipboardOptions options);
  // What the clipboard holds of these formats (every format when none is given).
  base::Result<transfer::Data> Read(std::vector<transfer::Format> formats = {});
  base::Result<std::string> ReadFormat(transfer::Format format);
  base::Result<std::vector<std::string>> ReadFiles();
  base::Status WriteFiles(const std::vector<std::string>& paths);
  void WriteText(std::string text);
  // The HTML source goes on the clipboard as HTML and as plain text.
  void WriteHTML(std::string html);
  base::Status WriteImage(std::string png);
  std::string ReadText();
  std::string ReadHTML();
  std::string ReadImage();  // PNG; empty when there is none
  std::vector<transfer::Format> Formats();
  std::vector<std::string> AvailableFormats();  // the platform's own format names
  void Clear();
  base::Status Flush();
  // Called on the main thread after the clipboard changed; any number of changes between two
  // calls make one call. Returns the function that removes the registration.
  std::function<void()> OnChanged(std::function<void()> fn);
};

// The process's clipboard.
extern ClipboardModule Clipboard;

}  // namespace vantu
