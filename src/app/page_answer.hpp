// The preview as the window's page asks for it with every keystroke: of the records it keeps with
// the program, in a compact answer that carries only what the page does not already hold.
//
// The documented answer repeats each record's path and old name and spells out every target; at
// 100,000 rows it is 15 MB of JSON that the page reads again on each keystroke, several times the
// work of the preview itself. The page holds the records it sent, so the compact answer gives,
// row by row in the records' order, only what it lacks, in lines of JSON:
//
//   [changed, conflicts, rows]
//   [new, target, flags, ...]          kRowsPerLine rows a line (the last line fewer), no line
//   ...                                when there are no rows
//   [[row, unfit, note], ...]
//
// so that the page may read a big answer a line at a time and keep drawing frames in between.
//
// new:    the new name, or 0 when it is the old name (the record's "name");
// target: the target, or 0 when it is the record's path with its last part, after a '/' or '\',
//         or the whole path when it has none, the new name instead;
// flags:  1 changed, 2 conflict;
// then the rows with an "unfit" or a "note", "" for the one they lack.
//
// Every text is written as the documented answer writes it (json_codec.hpp), so the page decodes
// the very same values. Where the rows do not answer the records one for one (a failed preview,
// records of another shape), the documented answer's text is given instead, and the page tells
// the two apart by their first character.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/answers.hpp"
#include "fs/progress.hpp"
#include "listing/listing.hpp"
#include "rename/preview.hpp"
#include "text/names.hpp"

namespace korvane::app {

// The listing as the page asks for it, in a compact answer the page decodes into the documented
// records:
//
//   [folder or null, [dir...], [dir, name, size, path, ext, ...]]
//
// dir:  the record's folder, by its place in the list of folders;
// path: 0 when it is the folder, '/' and the name, 1 when the folder, '\' and the name, else the
//       path itself;
// ext:  0 when the stem and the extension split the name at its last dot unless that is its first
//       or its last character, else [stem, ext].
// A failed listing is the documented answer. Texts are written as there.
void write_page_listing(const listing::Listing& listing, std::string& out,
                        text::NameForm form = text::native_name_form);

class PageRecords;

// A listing for the page: its answer, and the listed records as the page sends them for a
// preview ({name, dir, path} each, in listing order), kept so that the page need not send them
// back (null where the answer is not the compact one).
struct PageListing {
  std::string answer;
  std::shared_ptr<const PageRecords> records;
};

// list_folder or list_files (`op`) over `args_json`, in the compact form; a request the
// operations would refuse, or any other operation, goes through dispatch_text and answers as there
// (its failures included).
PageListing page_listing(std::string_view op, std::string_view args_json,
                         const Progress& progress = {});

inline constexpr std::size_t kRowsPerLine = 16384;

// The compact answer of `preview` for `files`, appended to `out`; false with `out` unchanged when
// the rows do not answer the records one for one (write the documented answer then).
bool write_page_preview(const rename::Preview& preview, std::span<const rename::PreviewInput> files,
                        std::string& out, text::NameForm form = text::native_name_form,
                        std::size_t rows_per_line = kRowsPerLine);

// A preview of kept records as the page was shown it: its answer and, where that is the compact
// one, each row's new name in the records' order (an empty name for a row the program found unfit,
// which `unfit` marks), so that the page may apply rows of it by naming them (KeptPreview).
struct PagePreview {
  std::string answer;
  bool compact = false;
  std::vector<std::string> new_names;
  std::vector<bool> unfit;
};

// A list of preview records the page keeps with the program (the JSON text of the list), read
// once however many previews are asked of it. Not copyable: the records view its text.
class PageRecords {
 public:
  explicit PageRecords(std::string_view list_json);
  PageRecords(const PageRecords&) = delete;
  PageRecords& operator=(const PageRecords&) = delete;

  // The list's JSON text, as given.
  std::string_view list() const;

  // preview_rename(list, rules) in the compact form; the documented answer's text where the
  // compact form does not apply or the records are not of the page's plain shape (which then go
  // through dispatch_text, its failures included). Throws CallFailed as dispatch_text does. Safe to
  // call from one thread at a time.
  std::string preview(std::string_view rules_json, const Progress& progress = {}) const;
  // The same, with the rows' new names where the answer is the compact one.
  PagePreview preview_rows(std::string_view rules_json, const Progress& progress = {}) const;

  // The records as read for a compact preview (empty before one, or where there was none).
  std::span<const rename::PreviewInput> files() const;

 private:
  // "[" list ",null]": the records' texts view it.
  std::string text_;
  mutable std::once_flag read_;
  mutable bool plain_ = false;
  mutable PreviewRequest request_;
};

// The rows of the page's last preview, kept with the program so that the page applies them by
// naming them instead of sending every path and new name back: a row's path is its record's, its
// new name the one the compact answer gave. Made only of a compact answer, whose rows answer the
// records one for one.
class KeptPreview {
 public:
  KeptPreview(std::shared_ptr<const PageRecords> records, PagePreview&& preview);
  KeptPreview(const KeptPreview&) = delete;
  KeptPreview& operator=(const KeptPreview&) = delete;

  std::size_t size() const { return new_names_.size(); }

  // apply_rename of the rows `rows` names, in the preview's order: each row's path and new name
  // as the items {"path", "new"}, with the answer's JSON text exactly as apply_rename gives it for
  // them. `rows` is the rows' places in ascending order as a text of ranges parted by commas, each
  // "a" or "a-b" (both ends included): "0-41,43,45-99". A text of any other form, a row past the
  // preview or one the program found unfit fails the call (CallFailed) before anything moves.
  std::string apply(std::string_view rows, const Progress& progress = {}) const;

 private:
  std::shared_ptr<const PageRecords> records_;
  std::vector<std::string> new_names_;
  std::vector<bool> unfit_;
};

// The rows named by `rows` (as KeptPreview::apply reads them) of a preview of `size` rows, in
// ascending order; nothing for a text of another form or a row past the preview.
std::optional<std::vector<std::size_t>> read_rows(std::string_view rows, std::size_t size);

}  // namespace korvane::app
