// Api: the seven operations the page may call. It holds nothing; each operation works only on its
// arguments, the file system and the desktop.
#pragma once

#include <span>

#include <nlohmann/json.hpp>

#include "fs/progress.hpp"
#include "listing/listing.hpp"
#include "rename/apply.hpp"
#include "rename/preview.hpp"

namespace korvane::app {

using json = nlohmann::ordered_json;

// The listings and the preview answer with their records, which the bridge writes out as JSON
// values or straight to text; the others answer with JSON values.
class Api {
 public:
  json select_folder() const;
  json select_files() const;
  listing::Listing list_folder(const json& folder_path, const json& include_subfolders,
                               const Progress& progress = {}) const;
  listing::Listing list_files(const json& paths, const Progress& progress = {}) const;
  rename::Preview preview_rename(const json& files, const json& rules,
                                 const Progress& progress = {}) const;
  // The same for records the bridge has read from the request's text itself.
  rename::Preview preview_rename(std::span<const rename::PreviewInput> files, const json& rules,
                                 const Progress& progress = {}) const;
  json apply_rename(const json& items, const Progress& progress = {}) const;
  // The same for items the program holds itself (the rows of a kept preview).
  json apply_rename(std::span<const rename::RenameItem> items, const Progress& progress = {}) const;
  json open_folder(const json& folder_path) const;
  // A rename run cut short (a kill, a power cut): the runs its records tell of, and putting one
  // back or finishing it. Beyond the seven operations above; see rename/recover.hpp.
  json find_interrupted(const json& folder_path) const;
  json recover_rename(const json& id, const json& direction) const;
  // What the files hold beyond their names (times, photo and music details), for sorting by them
  // and for templates that use them; see details/details.hpp. Beyond the seven operations too.
  json read_details(const json& files, const json& groups, const Progress& progress = {}) const;
};

// The program is about to quit (a signal, the end of the session): a rename run in progress ends
// as soon as it safely can (see rename::request_stop). Safe to call from a signal handler.
void stop_for_quit() noexcept;
// The user stopped a rename (the window's Cancel): the same request, taken back by
// resume_renames() once that run has ended, so that the next rename runs whole.
void resume_renames() noexcept;

}  // namespace korvane::app
