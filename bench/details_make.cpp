// Makes COUNT photos with EXIF in DIR for bench/details.sh: a small baseline JPEG, its date taken
// (one a minute from 2026-07-01, so no two share a name), camera model and size written by
// Exiv2 on the first and copied byte for byte, the date patched, to the others.
//
//   bench_details_make DIR COUNT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "support/media.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bench_details_make DIR COUNT\n";
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::stoi(argv[2]);
  const std::string first = dir + "/P0000000.jpg";
  const std::string stamp = "2026:07:01 00:00:00";
  korvane::testing::make_photo(
      first, 4000, 3000,
      {{"Exif.Photo.DateTimeOriginal", stamp}, {"Exif.Image.Model", "Kamera X100"}});
  std::ifstream in(first, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.find(stamp);
  if (at == std::string::npos) return 1;
  for (int i = 1; i < count; ++i) {
    std::string copy = bytes;
    const int minutes = i;
    char date[64];
    std::snprintf(date, sizeof date, "2026:07:%02d %02d:%02d:00", 1 + minutes / 1440,
                  minutes / 60 % 24, minutes % 60);
    copy.replace(at, 19, std::string(date, 19));
    char name[32];
    std::snprintf(name, sizeof name, "/P%07d.jpg", i);
    std::ofstream(dir + name, std::ios::binary)
        .write(copy.data(), static_cast<std::streamsize>(copy.size()));
  }
  return 0;
}
