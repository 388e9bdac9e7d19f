// Recent documents: the stored list ("recent-documents.json" in the user-data folder, most
// recent first, at most kMaxRecent entries when written here) and the "Open Recent" submenus.
// The lock order is the menu lock, then RecentState::mu (see menu_internal.h).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace vantu {

struct MenuItem;

inline constexpr std::size_t kMaxRecent = 10;

struct RecentState {
  std::mutex mu;  // guards docs and loaded; the file is read and written under it
  std::vector<std::string> docs;
  bool loaded = false;
};

base::Result<std::string> recentFile();
base::Status addRecentDocument(const std::string& path);
base::Status clearRecentDocuments();
// The stored list without the documents that no longer exist.
std::vector<std::string> recentDocuments();
void openRecentDocument(const std::string& path);
// The default submenu of "openRecent": one item per existing document, a separator, the clear
// item.
std::vector<std::shared_ptr<MenuItem>> recentMenuItems();
// Main thread: rebuilds every "Open Recent" submenu of the installed menus.
void updateRecentMenus();

}  // namespace vantu
