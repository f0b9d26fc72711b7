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
#include <span>
#include <string>
#include <string_view>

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

 private:
  // "[" list ",null]": the records' texts view it.
  std::string text_;
  mutable std::once_flag read_;
  mutable bool plain_ = false;
  mutable PreviewRequest request_;
};

}  // namespace korvane::app
