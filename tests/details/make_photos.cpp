// Photos for the page tests, which cannot write EXIF themselves:
//   korvane_make_photos PATH DATE [PATH DATE ...]
// writes at each PATH a small JPEG whose date taken is DATE ("2026:07:14 10:20:30"; "-" for a
// photo without EXIF).
#include <iostream>
#include <string>

#include "support/media.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::cerr << "usage: korvane_make_photos PATH DATE [PATH DATE ...]\n";
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string date = argv[i + 1];
    if (date == "-")
      korvane::testing::make_photo(argv[i], 64, 48, {});
    else
      korvane::testing::make_photo(
          argv[i], 64, 48,
          {{"Exif.Photo.DateTimeOriginal", date}, {"Exif.Image.Model", "Kamera X100"}});
  }
  return 0;
}
