# Warnings per compiler: the GCC/Clang set, or MSVC's. Source files are UTF-8 (Turkish texts), which
# MSVC reads only when told.
if(MSVC)
  add_compile_options(/W4 /utf-8 /permissive- /Zc:__cplusplus)
  if(KORVANE_WERROR)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wpedantic)
  if(KORVANE_WERROR)
    add_compile_options(-Werror)
  endif()
  # GCC 12 reports -Wrestrict false positives for std::string assignments once inlining is
  # aggressive (GCC bug 105329); they would fail the optimised build under -Werror for code that
  # is correct.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<CONFIG:Release>:-Wno-restrict>)
  endif()
endif()
