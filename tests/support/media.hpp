// Photos and music made by the tests themselves: a baseline JPEG written byte by byte (its size in
// the frame header), EXIF put on it with Exiv2, and MPEG audio frames with an ID3 tag written by
// TagLib. Only for builds that read photo and music details (KORVANE_DETAILS_MEDIA). Paths are
// UTF-8 and reach the system whole on Windows too (as UTF-16), so fixtures may have any name.
#pragma once

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace korvane::testing {

// The smallest well-formed baseline JPEG of a width and height: one grey block, one component,
// one-code Huffman tables. Enough for every reader of headers.
inline std::vector<unsigned char> tiny_jpeg(std::uint16_t width, std::uint16_t height) {
  auto hi = [](std::uint16_t v) { return static_cast<unsigned char>(v >> 8); };
  auto lo = [](std::uint16_t v) { return static_cast<unsigned char>(v & 0xFF); };
  std::vector<unsigned char> v = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  v.insert(v.end(), 64, 1);
  v.insert(v.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, hi(height), lo(height), hi(width), lo(width),
                     0x01, 0x01, 0x11, 0x00});
  for (const unsigned char table :
       {static_cast<unsigned char>(0x00), static_cast<unsigned char>(0x10)}) {
    v.insert(v.end(), {0xFF, 0xC4, 0x00, 0x14, table, 1});
    v.insert(v.end(), 15, 0);
    v.push_back(0x00);
  }
  v.insert(v.end(),
           {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0xFF, 0xD9});
  return v;
}

inline void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(fs_path(path), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A JPEG at `path` carrying the EXIF entries given (key, value), e.g.
// {"Exif.Photo.DateTimeOriginal", "2026:07:14 10:20:30"}.
inline void make_photo(const std::string& path, std::uint16_t width, std::uint16_t height,
                       const std::vector<std::pair<std::string, std::string>>& exif) {
  write_bytes(path, tiny_jpeg(width, height));
  if (exif.empty()) return;
  // A wide path on Windows: Exiv2 is built there to open files by their UTF-16 names.
  auto image = Exiv2::ImageFactory::open(fs_path(path).native());
  image->readMetadata();
  Exiv2::ExifData data;
  for (const auto& [key, value] : exif) data[key] = value;
  image->setExifData(data);
  image->writeMetadata();
}

// A photo whose EXIF block is there but broken: its TIFF header overwritten.
inline void make_broken_photo(const std::string& path) {
  make_photo(path, 64, 48, {{"Exif.Image.Model", "Bozuk"}});
  std::ifstream in(fs_path(path), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.find(std::string("Exif\0\0", 6));
  bytes.replace(at + 6, 8, "ZZZZZZZZ");
  std::ofstream(fs_path(path), std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Song {
  std::string artist, album, title;
  unsigned track = 0, year = 0;
};

// Four MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, silence), with an ID3v2 tag unless `song`
// is null.
inline void make_song(const std::string& path, const Song* song) {
  constexpr std::size_t frame = 417;
  std::vector<unsigned char> bytes(frame * 4, 0);
  for (std::size_t k = 0; k < 4; ++k) {
    bytes[k * frame] = 0xFF;
    bytes[k * frame + 1] = 0xFB;
    bytes[k * frame + 2] = 0x90;
    bytes[k * frame + 3] = 0x64;
  }
  write_bytes(path, bytes);
  if (song == nullptr) return;
  const std::filesystem::path name = fs_path(path);
  TagLib::MPEG::File file(name.c_str());  // wchar_t on Windows, as TagLib takes it there
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
  tag->setArtist(TagLib::String(song->artist, TagLib::String::UTF8));
  tag->setAlbum(TagLib::String(song->album, TagLib::String::UTF8));
  tag->setTitle(TagLib::String(song->title, TagLib::String::UTF8));
  tag->setTrack(song->track);
  tag->setYear(song->year);
  file.save();
}

}  // namespace korvane::testing
