#include "app/api.hpp"

#include <stdexcept>

#include "app/bridge.hpp"
#include "app/desktop.hpp"
#include "details/details.hpp"
#include "fs/fs.hpp"
#include "listing/path.hpp"
#include "rename/apply.hpp"
#include "rename/recover.hpp"

namespace korvane::app {

namespace {

// The file dialog's one filter. The label is shown as it stands; the window admits every file
// with it, names without a dot included.
constexpr const char* kAllFilesFilter = "Tüm Dosyalar (*.*)";

Desktop& require_desktop() {
  Desktop* d = desktop();
  if (d == nullptr) throw CallFailed("Bu işlem için program penceresi gerekir.");
  return *d;
}

}  // namespace

json Api::select_folder() const {
  const auto chosen = require_desktop().choose_folder();
  if (!chosen || chosen->empty()) return nullptr;
  return chosen->front();
}

json Api::select_files() const {
  json paths = json::array();
  for (const auto& p : require_desktop().choose_files(kAllFilesFilter)) paths.push_back(p);
  return paths;
}

listing::Listing Api::list_folder(const json& folder_path, const json& include_subfolders,
                                  const Progress& progress) const {
  return listing::list_folder_records(folder_path, include_subfolders, fs::native(), progress);
}

listing::Listing Api::list_files(const json& paths, const Progress& progress) const {
  return listing::list_files_records(paths, fs::native(), progress);
}

rename::Preview Api::preview_rename(const json& files, const json& rules,
                                    const Progress& progress) const {
  return rename::compute_preview(files, rules, fs::native(), progress);
}

rename::Preview Api::preview_rename(std::span<const rename::PreviewInput> files, const json& rules,
                                    const Progress& progress) const {
  return rename::compute_preview(files, rules, fs::native(), progress);
}

json Api::apply_rename(const json& items, const Progress& progress) const {
  return rename::apply_rename(items, fs::native(), progress);
}

json Api::apply_rename(std::span<const rename::RenameItem> items, const Progress& progress) const {
  return rename::apply_rename(items, fs::native(), progress);
}

void stop_for_quit() noexcept {
  rename::request_stop();
}

void resume_renames() noexcept {
  rename::request_stop(false);
}

json Api::find_interrupted(const json& folder_path) const {
  return rename::find_interrupted(folder_path, fs::native());
}

json Api::recover_rename(const json& id, const json& direction) const {
  return rename::recover_rename(id, direction, fs::native());
}

json Api::read_details(const json& files, const json& groups, const Progress& progress) const {
  return details::read_details(files, groups, progress);
}

json Api::open_folder(const json& folder_path) const {
  if (folder_path.is_null()) return false;
  if (!folder_path.is_string()) throw CallFailed("open_folder: klasör yolu bir metin olmalı.");
  const std::string& path = folder_path.get_ref<const std::string&>();
  if (path.empty()) return false;

  // Every failure of the test counts as nothing being there.
  fs::Status status;
  try {
    status = fs::native().status(path);
  } catch (const std::exception&) {
    return false;
  }
  if (status.kind == fs::Kind::missing) return false;

  // A path that names a file shows the folder holding it. Handing the file itself to the shell's
  // default action would run programs and scripts that the page names.
  if (status.kind == fs::Kind::directory) {
    require_desktop().show_folder(path);
  } else {
    require_desktop().show_folder(listing::parent(listing::normalise(path)));
  }
  return true;
}

}  // namespace korvane::app
