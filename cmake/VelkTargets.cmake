# Helpers shared by every folder's CMakeLists.

# Warnings for our own code only (JUCE and generated moc files keep their own).
function(velk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Debug information of the test programs and benchmarks: line tables only (enough for a backtrace
# and the sanitizers' reports), a third less compile time than full information in the default
# build. The product keeps full information; a Debug build keeps it everywhere.
set(VELK_TEST_DEBUG_INFO "$<$<CONFIG:RelWithDebInfo>:-g1>")

# Unity builds: the files of a product library, test program or benchmark are compiled as one file
# that includes them all, so that the headers they share are read once per target rather than once
# per file. The tests' compile time drops to about a quarter, a whole folder at once being cheaper
# than batches of 16. The product's drops too: on five libraries (sources, signal path, controllers,
# browser, state; 148 files) from 13.5 to 1.8 processor minutes, batches of 16 costing about a tenth
# more than whole libraries; the largest library takes under a minute to rebuild after an edit. The
# files of one target share one scope: two of them must not define the same name at file scope (an
# anonymous namespace is shared too), so a test file keeps its helpers in a namespace named after
# the file, and a product file names a helper after itself where another file of its library uses
# the same name. A smaller VELK_UNITY_BATCH_SIZE shortens the rebuild after an edit to one file.
option(VELK_UNITY_BUILD "Compile each product library's, test program's and benchmark's files as one" ON)
set(VELK_UNITY_BATCH_SIZE 0 CACHE STRING "Files per batch of a unity build (0: the whole target at once)")

function(velk_unity_build target)
  if(VELK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE ${VELK_UNITY_BATCH_SIZE})
  endif()
endfunction()

# One static library per folder of shared code, position independent so that the engine library
# and the programs can all link it.
function(velk_static_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC ON)
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  velk_warnings(${name})
  # As for the test programs, one parse of the headers per library costs less than loading the
  # shared precompiled header into its unit (1.8 against 2.5 processor minutes on the sample above).
  if(VELK_UNITY_BUILD)
    velk_unity_build(${name})
  else()
    velk_precompiled_headers(${name} product)
  endif()
endfunction()

# The front of every test's command: the test runs in a temporary home folder of its own (HOME and
# the XDG base folders), so that nothing it does writes into the home of the user running it.
set(VELK_TEST_HOME sh "${PROJECT_SOURCE_DIR}/tests/support/TemporaryHome.sh")

# One test executable per tested folder, labelled after the folder (`ctest -L <label>`).
# Every *.cpp of the calling folder belongs to it. XVFB runs it under `xvfb-run -a`, for tests that
# need a display. It runs in a temporary home (VELK_TEST_HOME). NO_UNITY compiles its files one by
# one even in a unity build, for a folder whose files cannot share one scope.
function(velk_test_folder label)
  cmake_parse_arguments(ARG "QT_MAIN;XVFB;NO_UNITY" "TIMEOUT" "LIBS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(exe test_${label})
  add_executable(${exe} ${sources} ${ARG_SOURCES})
  set_target_properties(${exe} PROPERTIES AUTOMOC ON)
  target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT ARG_QT_MAIN)
    target_link_libraries(${exe} PRIVATE GTest::gtest_main)
  endif()
  velk_warnings(${exe})
  # Compiled as one file, a test program reads its headers once anyway, and parsing them costs less
  # than loading the shared precompiled header (about 40 % less processor time for the whole folder).
  if(VELK_UNITY_BUILD AND NOT ARG_NO_UNITY)
    velk_unity_build(${exe})
  else()
    velk_precompiled_headers(${exe} test)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(VELK_SANITIZE)
    # Sanitized code runs several times slower (the thread sanitizer up to fifteen times); the
    # time-out only bounds a hang.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  if(ARG_XVFB)
    add_test(NAME ${label} COMMAND ${VELK_TEST_HOME} xvfb-run -a $<TARGET_FILE:${exe}>
             WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    add_test(NAME ${label} COMMAND ${VELK_TEST_HOME} $<TARGET_FILE:${exe}> WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set_tests_properties(${label} PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT})
  if(VELK_SANITIZE STREQUAL "thread")
    target_link_libraries(${exe} PRIVATE VelkTsanReports)
  endif()
  if(VELK_SANITIZE STREQUAL "address")
    # The test program and the processes it starts share the suppressions of leaks outside Velk.
    set_tests_properties(${label} PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
endfunction()

# A Google Benchmark executable under bench/.
function(velk_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # The tests' support headers too: a benchmark judges Velk's work by the same clocks as the tests.
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  velk_warnings(${name})
  velk_precompiled_headers(${name} bench)
  velk_unity_build(${name})
endfunction()

# A translator plug-in module: hidden visibility, its own private copy of the JUCE code that MIDI
# messages need (the static library's other dependencies dropped when unused), so that it exports
# the translator functions only and links neither Qt, ALSA nor JACK.
function(velk_translator_plugin name dir)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                           LIBRARY_OUTPUT_DIRECTORY "${dir}")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE VelkJuce)
  target_link_options(${name} PRIVATE "LINKER:--as-needed" "LINKER:--exclude-libs,ALL" "LINKER:--no-undefined")
  velk_warnings(${name})
endfunction()
