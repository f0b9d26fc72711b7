#include "details/details.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "fs/parallel.hpp"

#ifdef _WIN32
#include <windows.h>

#include "fs/windows_support.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#ifdef KORVANE_DETAILS_MEDIA
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <exiv2/exiv2.hpp>
#if defined(_WIN32) && !defined(EXV_UNICODE_PATH)
#error "On Windows Exiv2 must open files by UTF-16 names (built with EXIV2_ENABLE_WIN_UNICODE)"
#endif
#endif

namespace korvane::details {
namespace {

void add_note(json& out, const std::string& note) {
  auto it = out.find("note");
  if (it == out.end())
    out["note"] = note;
  else
    *it = it->get<std::string>() + "; " + note;
}

// A moment of the system's clock (seconds since 1970, UTC) as the local time of this machine,
// the way the file manager shows it.
std::optional<std::string> local_text(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
#ifdef _WIN32
  if (localtime_s(&tm, &t) != 0) return std::nullopt;
#else
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
#endif
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                              tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (n != 19) return std::nullopt;
  return std::string(buf, 19);
}

// The file's name as the system and the libraries open it. On Windows that is the long UTF-16
// form every file call of the program takes (the ANSI code page spells few names: no ş, ğ or ı
// under the Western one, nothing outside the BMP under any; and no length limit applies);
// nullopt for a text that can name no file.
#ifdef _WIN32
std::optional<std::wstring> library_path(std::string_view path) {
  std::wstring wide = fs::detail::system_path(std::string(path));
  if (wide.empty()) return std::nullopt;
  return wide;
}
#else
std::optional<std::string> library_path(std::string_view path) {
  return std::string(path);
}
#endif

void read_times(std::string_view path, json& out) {
  std::optional<std::int64_t> modified, created;
#ifdef _WIN32
  const std::optional<std::wstring> wide = library_path(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!wide || !GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) {
    add_note(out, "Dosyanın tarihleri okunamadı");
    return;
  }
  // FILETIME counts 100 ns from 1601.
  auto seconds = [](const FILETIME& f) {
    const std::uint64_t ticks = (std::uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10'000'000u) - 11'644'473'600;
  };
  modified = seconds(data.ftLastWriteTime);
  created = seconds(data.ftCreationTime);
#else
  struct statx st {};
  const std::string p(path);
  if (statx(AT_FDCWD, p.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MTIME | STATX_BTIME, &st) != 0) {
    add_note(out, "Dosyanın tarihleri okunamadı");
    return;
  }
  if ((st.stx_mask & STATX_MTIME) != 0) modified = st.stx_mtime.tv_sec;
  // Not every file system keeps the time a file was made (ext4 and btrfs do, tmpfs since 5.x).
  if ((st.stx_mask & STATX_BTIME) != 0) created = st.stx_btime.tv_sec;
#endif
  if (modified)
    if (auto t = local_text(*modified)) out["modified"] = *t;
  if (created)
    if (auto t = local_text(*created)) out["created"] = *t;
}

#ifdef KORVANE_DETAILS_MEDIA

// "2026:07:14 10:20:30" (the form of EXIF dates) as "2026-07-14T10:20:30"; nullopt for a date
// that is blank, zero or not of that form.
std::optional<std::string> exif_date(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  if (s.size() < 10) return std::nullopt;
  auto digits = [&](std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i)
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  auto sep = [&](std::size_t at, const char* allowed) {
    return at < s.size() && std::string_view(allowed).find(s[at]) != std::string_view::npos;
  };
  if (!digits(0, 4) || !sep(4, ":-") || !digits(5, 2) || !sep(7, ":-") || !digits(8, 2))
    return std::nullopt;
  std::string out = s.substr(0, 4) + "-" + s.substr(5, 2) + "-" + s.substr(8, 2);
  if (out.substr(5, 2) < "01" || out.substr(5, 2) > "12" || out.substr(8, 2) < "01" ||
      out.substr(8, 2) > "31")
    return std::nullopt;
  if (s.size() >= 19 && sep(10, " T") && digits(11, 2) && sep(13, ":") && digits(14, 2) &&
      sep(16, ":") && digits(17, 2))
    return out + "T" + s.substr(11, 2) + ":" + s.substr(14, 2) + ":" + s.substr(17, 2);
  if (s.size() > 10) return std::nullopt;
  return out + "T00:00:00";
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

void init_media() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The libraries' own warnings about odd files would go to the program's standard error; the
    // row's note says what matters.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);  // HEIC, AVIF, CR3
  });
}

// True when the file is an image Exiv2 knows (then it is no music file).
bool read_photo(std::string_view path, json& out) {
  Exiv2::Image::AutoPtr image;
  const auto name = library_path(path);
  if (!name) {
    add_note(out, "Fotoğraf bilgileri okunamadı");
    return false;
  }
  try {
    // Opened once: the kind is told by the first bytes, and a file of no kind Exiv2 knows (a text,
    // a song) gives no image and nothing to say about it.
    Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(*name));
    image = Exiv2::ImageFactory::open(io);
  } catch (const Exiv2::AnyError& e) {
    // A file too short for the magic of some kind fails the reading of it: no image either.
    // One that cannot be opened at all is worth a note.
    if (e.code() == Exiv2::kerDataSourceOpenFailed) add_note(out, "Fotoğraf bilgileri okunamadı");
    return false;
  }
  if (image.get() == nullptr) return false;
  try {
    image->readMetadata();
  } catch (const Exiv2::AnyError&) {
    add_note(out, "Fotoğraf bilgileri okunamadı");
    return true;
  } catch (const std::exception&) {
    add_note(out, "Fotoğraf bilgileri okunamadı");
    return true;
  }
  const Exiv2::ExifData& exif = image->exifData();
  auto text = [&](const char* key) -> std::optional<std::string> {
    try {
      const auto it = exif.findKey(Exiv2::ExifKey(key));
      if (it == exif.end()) return std::nullopt;
      return it->toString();
    } catch (const Exiv2::AnyError&) {
      return std::nullopt;
    }
  };
  bool bad_date = false;
  for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized"}) {
    if (const auto v = text(key)) {
      if (const auto d = exif_date(*v)) {
        out["taken"] = *d;
        bad_date = false;
        break;
      }
      bad_date = true;
    }
  }
  if (bad_date) add_note(out, "Çekim tarihi bozuk");
  if (const auto v = text("Exif.Image.Model")) {
    const std::string model = trimmed(*v);
    if (!model.empty()) out["camera"] = model;
  }
  auto positive = [](long v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; };
  std::uint32_t width = positive(image->pixelWidth()), height = positive(image->pixelHeight());
  if (width == 0 || height == 0) {
    auto number = [&](const char* key) -> std::uint32_t {
      try {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end() || it->count() == 0) return 0;
        return positive(it->toLong());
      } catch (const Exiv2::AnyError&) {
        return 0;
      }
    };
    width = number("Exif.Photo.PixelXDimension");
    height = number("Exif.Photo.PixelYDimension");
  }
  if (width > 0 && height > 0) {
    out["width"] = width;
    out["height"] = height;
  }
  return true;
}

void read_music(std::string_view path, json& out) {
  const auto name = library_path(path);
  if (!name) return;  // it names no file: as for a file that is not there
  // Without the audio properties TagLib reads the tags alone, not the stream.
  TagLib::FileRef file(name->c_str(), false);
  if (file.isNull()) return;  // not a music file of a kind TagLib knows
  if (!file.file()->isValid()) {
    add_note(out, "Müzik bilgileri okunamadı");
    return;
  }
  const TagLib::Tag* tag = file.tag();
  if (tag == nullptr) return;
  auto put = [&](const char* key, const TagLib::String& s) {
    if (s.isEmpty()) return;
    const std::string v = trimmed(s.to8Bit(true));
    if (!v.empty()) out[key] = v;
  };
  put("artist", tag->artist());
  put("album", tag->album());
  put("title", tag->title());
  if (tag->track() > 0) out["track"] = tag->track();
  if (tag->year() > 0) out["year"] = tag->year();
}

#endif

}  // namespace

json read(std::string_view path, unsigned groups) {
  json out = json::object();
  if ((groups & file_times) != 0) read_times(path, out);
  if ((groups & (photo | music)) == 0) return out;
#ifdef KORVANE_DETAILS_MEDIA
  init_media();
  bool image = false;
  if ((groups & photo) != 0) image = read_photo(path, out);
  if ((groups & music) != 0 && !image) read_music(path, out);
#else
  add_note(out, "Bu yapıda fotoğraf ve müzik bilgileri okunamıyor");
#endif
  return out;
}

std::vector<json> read_many(std::span<const std::string_view> paths, unsigned groups,
                            const Progress& progress) {
  std::vector<json> out(paths.size());
#ifdef KORVANE_DETAILS_MEDIA
  if ((groups & (photo | music)) != 0) init_media();
#endif
  // Each file is an open and a few reads that wait on the disk: worth several threads.
  const auto failed = fs::for_each_item(
      paths.size(), true, [&](std::size_t i) { out[i] = read(paths[i], groups); },
      [&](std::size_t done) {
        if (progress) progress("details", done, paths.size());
      });
  if (failed) std::rethrow_exception(failed->error);
  return out;
}

json read_details(const json& files, const json& groups, const Progress& progress) {
  json answer = json::object();
  auto fail = [&](const std::string& error) {
    answer["success"] = false;
    answer["error"] = error;
    return answer;
  };
  unsigned wanted = all_groups;
  if (!groups.is_null()) {
    if (!groups.is_array()) return fail("Bilgi türleri bir liste olmalı.");
    wanted = 0;
    for (const json& g : groups) {
      const std::string name = g.is_string() ? g.get<std::string>() : std::string();
      if (name == "file")
        wanted |= file_times;
      else if (name == "photo")
        wanted |= photo;
      else if (name == "music")
        wanted |= music;
      else
        return fail("Bilinmeyen bilgi türü: " +
                    g.dump(-1, ' ', false, json::error_handler_t::replace));
    }
  }
  if (!files.is_null() && !files.is_array()) return fail("Dosya listesi bir liste olmalı.");
  std::vector<std::string_view> paths;
  if (files.is_array()) {
    paths.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const json& f = files[i];
      const auto it = f.is_object() ? f.find("path") : f.end();
      if (!f.is_object() || it == f.end()) return fail("'path'");
      if (!it->is_string())
        return fail("Dosya listesinin " + std::to_string(i + 1) +
                    ". öğesinde 'path' bir metin değil.");
      paths.push_back(it->get_ref<const std::string&>());
    }
  }
  json list = json::array();
  for (json& d : read_many(paths, wanted, progress)) list.push_back(std::move(d));
  answer["success"] = true;
  answer["details"] = std::move(list);
  return answer;
}

}  // namespace korvane::details
