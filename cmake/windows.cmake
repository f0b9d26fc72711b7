# Windows builds: the libraries' static forms and the application manifest.

# Static ICU and PCRE2 (the MinGW cross-build links them in) must be told so in every consumer's
# headers, or their functions are declared as DLL imports. Static ICU's imported targets also
# carry no order between its libraries: i18n needs uc, and uc needs the data library.
get_filename_component(_korvane_icu_ext "${ICU_UC_LIBRARY}" LAST_EXT)
if(_korvane_icu_ext STREQUAL ".a" OR KORVANE_STATIC_DEPS)
  set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION)
  set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data)
  set_property(TARGET ICU::i18n APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::uc)
endif()
if(PCRE2_STATIC_LIBRARIES OR KORVANE_STATIC_DEPS)
  set_property(TARGET PkgConfig::PCRE2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)
endif()
# The Win32 headers without their min/max macros, which break std::min and std::numeric_limits.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)

# korvane_windows_manifest(<target>): the application manifest (long paths) as a resource of the
# executable. MSVC's linker writes a manifest of its own and merges the file given as a source;
# other toolchains compile it into the resource section through a resource script.
function(korvane_windows_manifest target)
  set(manifest ${PROJECT_SOURCE_DIR}/cmake/windows/korvane.manifest)
  if(MSVC)
    target_sources(${target} PRIVATE ${manifest})
  else()
    # Resource 1 of type RT_MANIFEST (24), which Windows reads when it starts the executable.
    set(rc ${PROJECT_BINARY_DIR}/korvane_manifest.rc)
    file(CONFIGURE OUTPUT ${rc} CONTENT "1 24 \"${manifest}\"\n")
    target_sources(${target} PRIVATE ${rc})
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${manifest})
  endif()
endfunction()
