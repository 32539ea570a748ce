# A run of the real program as a DJ uses it: `Velk -engine` with the real engine library on a private
# JACK dummy server, the fake panel as the second process (through the first-playable tests' panel
# client and program-run fixture), and JACK clients of the test. Extra LIBS and SOURCES are added;
# NO_UNITY as velk_test_folder's.
function(velk_program_run_test name)
  cmake_parse_arguments(RUN "NO_UNITY" "TIMEOUT" "LIBS;SOURCES" ${ARGN})
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  set(unity "")
  if(RUN_NO_UNITY)
    set(unity NO_UNITY)
  endif()
  velk_test_folder(${name} QT_MAIN XVFB ${unity} TIMEOUT ${RUN_TIMEOUT}
                   LIBS VelkShell VelkState VelkJuce VelkTestJack VelkTestSignal Qt5::Test jack ${RUN_LIBS}
                   SOURCES ${PROJECT_SOURCE_DIR}/tests/app/shell/Main.cpp
                           ${PROJECT_SOURCE_DIR}/tests/app/shell/ShellTestSupport.cpp
                           ${PROJECT_SOURCE_DIR}/tests/platform/rewire/ReWireTestSupport.cpp
                           ${RUN_SOURCES})
  target_include_directories(test_${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/app/shell"
                                                  "${PROJECT_SOURCE_DIR}/tests/app/firstplayable")
  target_compile_definitions(test_${name} PRIVATE
    VELK_REWIRE_PEER="$<TARGET_FILE:fake_panel>"
    VELK_PROGRAM="$<TARGET_FILE:Velk>"
    VELK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # JACK servers of one user share their metadata folder in /dev/shm (see tests/app/shell).
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK jack)
  if(VELK_SANITIZE STREQUAL "thread")
    # The test and every program it starts read the same suppressions; a report in the program
    # makes it exit with the sanitizer's code, which the run's quit check catches.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/app/tsan.supp")
  endif()
  add_dependencies(test_${name} VelkEngine fake_panel Velk)
endfunction()
