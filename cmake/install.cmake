# What `cmake --install` puts where, and the Debian package that CPack makes of it.
# Included from the top-level CMakeLists.txt after every add_subdirectory, so that install(TARGETS)
# finds the targets wherever they are defined.
#
# Installed layout (prefix /usr for the package, /usr/local by default):
#   bin/korvane                                   the desktop program
#   share/korvane/{index.html,...}                the page; resource_path looks here when the
#                                                 program runs from <prefix>/bin
#   share/applications/korvane.desktop            the menu entry
#   share/icons/hicolor/{scalable,NxN}/apps/korvane.{svg,png}
#   share/metainfo/example.korvane.Korvane.metainfo.xml
# On Windows the page lies beside the executable, as in the build tree.
#
# korvane-bridge, the headless runner, is not installed: it serves the tests, the benchmarks and
# scripts/bridge from the build tree, and a user has no use for it.
include(GNUInstallDirs)

if(NOT TARGET korvane)
  return()
endif()

install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The page's file list is kept once, where the page is placed into the build tree: the files copied
# as they are, and the script that esbuild bundles from src/web/js. They are installed from there.
get_directory_property(korvane_page_files DIRECTORY ${PROJECT_SOURCE_DIR}/src/web DEFINITION page_files)
if(NOT korvane_page_files)
  message(FATAL_ERROR "src/web defines no page_files to install")
endif()
list(APPEND korvane_page_files renderer.js)
list(TRANSFORM korvane_page_files PREPEND ${PROJECT_BINARY_DIR}/src/app/)
if(WIN32)
  install(FILES ${korvane_page_files} DESTINATION ${CMAKE_INSTALL_BINDIR})
  return()
endif()
install(FILES ${korvane_page_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/korvane)

# --- the desktop's view of the program: menu entry, icon, software-centre metadata
set(korvane_linux ${PROJECT_SOURCE_DIR}/packaging/linux)
install(FILES ${korvane_linux}/korvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${korvane_linux}/korvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The PNG sizes are drawn from the SVG at build time, so the SVG stays the only source of the icon.
find_program(KORVANE_RSVG_CONVERT rsvg-convert REQUIRED)
set(korvane_icon_sizes 16 22 24 32 48 64 128 256 512)
set(korvane_icons)
foreach(size ${korvane_icon_sizes})
  set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/korvane.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${KORVANE_RSVG_CONVERT} --width=${size} --height=${size} --format=png
            --output=${png} ${korvane_linux}/korvane.svg
    DEPENDS ${korvane_linux}/korvane.svg
    COMMENT "Drawing the ${size}x${size} icon")
  list(APPEND korvane_icons ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(korvane_icons ALL DEPENDS ${korvane_icons})

# The release date honours SOURCE_DATE_EPOCH, so that a rebuild of one source gives the same file.
# The project's web address and the address of its screenshot (packaging/linux/screenshot.png as
# published) go into the metadata only when set: software centres and `appstreamcli validate`
# fetch them, and the project has no site of its own yet.
set(KORVANE_HOMEPAGE "" CACHE STRING "The project's web address, for the AppStream metadata")
set(KORVANE_SCREENSHOT_URL "" CACHE STRING "Where software centres fetch the program's screenshot")
string(TIMESTAMP KORVANE_RELEASE_DATE "%Y-%m-%d" UTC)
set(KORVANE_METAINFO_URLS "")
if(KORVANE_HOMEPAGE)
  string(APPEND KORVANE_METAINFO_URLS "<url type=\"homepage\">${KORVANE_HOMEPAGE}</url>\n")
endif()
if(KORVANE_SCREENSHOT_URL)
  string(APPEND KORVANE_METAINFO_URLS
         "  <screenshots>\n    <screenshot type=\"default\">\n"
         "      <caption>Rules, live preview and conflicts in one window</caption>\n"
         "      <caption xml:lang=\"tr\">Kurallar, canlı önizleme ve çakışmalar tek pencerede</caption>\n"
         "      <image>${KORVANE_SCREENSHOT_URL}</image>\n    </screenshot>\n  </screenshots>\n")
endif()
configure_file(${korvane_linux}/example.korvane.Korvane.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/example.korvane.Korvane.metainfo.xml @ONLY)

# Debian's documentation of the package: the copyright and licence, the changelog and the manual
# page, compressed as Debian policy has them (gzip -9n: no name or time stamp inside).
find_program(KORVANE_GZIP gzip REQUIRED)
set(korvane_debian ${PROJECT_SOURCE_DIR}/packaging/debian)
configure_file(${korvane_linux}/korvane.1 ${PROJECT_BINARY_DIR}/man/korvane.1 @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/korvane.1.gz
  COMMAND ${KORVANE_GZIP} -9nkf ${PROJECT_BINARY_DIR}/man/korvane.1
  DEPENDS ${PROJECT_BINARY_DIR}/man/korvane.1)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND ${KORVANE_GZIP} -9nc ${korvane_debian}/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${korvane_debian}/changelog)
add_custom_target(korvane_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/man/korvane.1.gz
                                           ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/man/korvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${korvane_debian}/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvane)
install(FILES ${PROJECT_BINARY_DIR}/example.korvane.Korvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# --- the Debian package (scripts/package). Its version is the project's VERSION.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_CONTACT "Korvane maintainers <maintainers@users.noreply.c-seed-f04b6ff6.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulk file renamer with a live preview")
# The lines of the long description stay within 80 columns with the leading blank control files
# give them.
set(CPACK_PACKAGE_DESCRIPTION
    "Korvane renames many files at once: find and replace (plain or regular\n"
    "expression), a name template, removal of characters, letter case, prefix\n"
    "and suffix, sequence numbers and a new extension, with a live preview of\n"
    "every new name and conflict. Renames run in two phases through temporary\n"
    "names, so swaps work and no other file's name is ever taken over.\n"
    "The program's texts are Turkish.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds the libraries the program links (Qt, ICU, PCRE2, Exiv2, TagLib, the C++
# runtime). What it
# cannot see is what runs beside the program or is read by it: the desktop's opener, which
# open_folder hands folders to, and Qt's Turkish catalogue (qt6-translations-l10n), which gives
# the file dialogs their Turkish texts. The rest that is loaded at run time comes with those libraries on Debian 12: Qt's X11
# platform plugin is in libqt6gui6, the web engine's helper process in libqt6webenginecore6-bin,
# its resources and locales in libqt6webengine6-data (a dependency of libqt6webenginecore6), the GL
# drivers through libegl1 and libglx0. The install test proves it, installing without Recommends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, qt6-translations-l10n")
# Native GTK file dialogs on GNOME-like desktops; Qt's own dialogs serve without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme")
if(KORVANE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVANE_HOMEPAGE}")
endif()
include(CPack)

if(BUILD_TESTING)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
endif()
