# The two-phase rename: real directories, injected faults, and the runner under strace and kill.
korvane_gtest(apply_test SOURCES apply_test.cpp LIBS korvane_rename korvane_test_support)
korvane_gtest(apply_fault_test SOURCES apply_fault_test.cpp LIBS korvane_rename korvane_test_support)
# Moves straight to the new name, compared with the two-phase run.
korvane_gtest(apply_one_step_test SOURCES apply_one_step_test.cpp LIBS korvane_rename
              korvane_test_support)

# Through korvane-bridge: real system calls made to fail (strace), the runner killed mid-run, and
# input the page should never send.
if(TARGET korvane-bridge AND NOT WIN32)
  find_program(KORVANE_PYTHON3 python3 REQUIRED)
  add_test(NAME apply_strace_faults
           COMMAND ${KORVANE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/fault/strace_test.py
                   $<TARGET_FILE:korvane-bridge>)
  # Killed at every system call of a mixed batch, then recovered from its record both ways: one
  # test per file system, so that they run side by side. What the kills leave on disk does not
  # change under the sanitizers; what they check there (the run and the recovery's own code) the
  # local file systems take, and the placeholder path is checked under them by
  # apply_strace_faults and apply_rename_paths. So the sanitizer build leaves out the parts on
  # the fallback path, whose thousands of runs take it past a quarter of an hour.
  set(kill_parts ext4 tmpfs long)
  if(NOT KORVANE_SANITIZE)
    list(APPEND kill_parts fallback exfat exfat-remount ntfs)
  endif()
  set(kill_tests)
  foreach(part IN LISTS kill_parts)
    add_test(NAME apply_sigkill_${part}
             COMMAND ${KORVANE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/fault/kill_test.py
                     $<TARGET_FILE:korvane-bridge> ${part})
    list(APPEND kill_tests apply_sigkill_${part})
  endforeach()
  add_test(NAME apply_runner_input
           COMMAND ${KORVANE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/fault/runner_input_test.py
                   $<TARGET_FILE:korvane-bridge>)
  # Each path of the no-replace rename raced by another program, a folder swapped between the
  # phases, and exFAT through FUSE on a loop device.
  add_test(NAME apply_rename_paths
           COMMAND ${KORVANE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/fault/paths_test.py
                   $<TARGET_FILE:korvane-bridge>)
  # What a user met after a run was cut short, one named case each at one chosen kill point.
  add_test(NAME apply_cut_short
           COMMAND ${KORVANE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/fault/cut_short_test.py
                   $<TARGET_FILE:korvane-bridge>)
  set_tests_properties(apply_strace_faults ${kill_tests} apply_runner_input apply_rename_paths
                       apply_cut_short
                       PROPERTIES TIMEOUT 900
                       # Run records of runs stopped on purpose stay out of the user's state folder.
                       ENVIRONMENT XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/state)
endif()

# A name no encoding covers, through list, preview and apply over the bridge's JSON texts.
korvane_gtest(odd_names_test SOURCES odd_names_test.cpp LIBS korvane_app korvane_test_support)

# A run cut short at every rename, recovered from its record both ways.
korvane_gtest(recovery_test SOURCES recovery_test.cpp LIBS korvane_rename korvane_test_support)
