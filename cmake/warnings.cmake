# Warnings per compiler: the GCC/Clang set, or MSVC's. Source files are UTF-8 (Turkish texts), which
# MSVC reads only when told.
#
# Beyond -Wall -Wextra: implicit conversions that lose value or sign (-Wconversion,
# -Wsign-conversion), a name hiding another (-Wshadow) and C casts, which say nothing of which
# conversion is meant (-Wold-style-cast). MSVC's /W4 has the shadowing warnings (C4456-C4459) and
# most conversions; the off-by-default ones that -Wconversion and -Wsign-conversion cover are
# turned on at level 1: C4242 and C4254 (narrowing), C4365 (signed/unsigned), C4826 (sign
# extension). MSVC has no warning for C casts. Third-party headers come in as system headers
# (imported targets), so these apply to this project's code only.
if(MSVC)
  add_compile_options(/W4 /utf-8 /permissive- /Zc:__cplusplus /w14242 /w14254 /w14365 /w14826)
  if(KORVANE_WERROR)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
                      -Wold-style-cast)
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
