# Precompiled headers. Parsing Qt's and GoogleTest's headers again for every file is a large part of
# a clean build, so the targets of one kind (product, test or benchmark) that link Qt share one
# precompiled header: a small object library of that kind (the donor) builds it, and the targets
# reuse it. GCC accepts a precompiled header only where the macros it was built with are defined
# alike (further macros may be defined), so the donor links no more than Qt Core and GoogleTest or
# Google Benchmark, and every target adds -pthread, which some of Qt's and libgpod's flags bring to a
# few of them. Where a header does not fit after all, GCC warns (-Winvalid-pch) and reads the headers
# themselves: a mismatch costs time, never correctness.
option(VELK_PRECOMPILED_HEADERS "Share precompiled Qt and GoogleTest headers between targets" ON)

set(VELK_PRECOMPILED_DIR "${CMAKE_CURRENT_LIST_DIR}/precompiled")

# Marks a target to reuse the precompiled header of its kind (product, test or bench); the donor is
# chosen by velk_assign_precompiled_headers() once every target is known.
function(velk_precompiled_headers target kind)
  if(VELK_PRECOMPILED_HEADERS)
    set_property(GLOBAL APPEND PROPERTY VELK_PCH_TARGETS ${target})
    set_property(TARGET ${target} PROPERTY VELK_PCH_KIND ${kind})
  endif()
endfunction()

# The targets whose compile flags reach `target`: itself, what it links, and what they link publicly.
function(_velk_compile_dependencies target out)
  set(seen "")
  set(queue ${target})
  set(first TRUE)
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    get_target_property(real ${current} ALIASED_TARGET)
    if(real)
      set(current ${real})
    endif()
    list(APPEND seen ${current})
    set(links "")
    if(first)
      get_target_property(links ${current} LINK_LIBRARIES)
      set(first FALSE)
    else()
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:...> and other expressions carry no compile flags that matter here.
      if(link AND NOT link MATCHES "^\\$<" AND NOT link MATCHES "-NOTFOUND$")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Creates the donors the marked targets need and points each target at its own.
function(velk_assign_precompiled_headers)
  get_property(targets GLOBAL PROPERTY VELK_PCH_TARGETS)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/precompiled/Donor.cpp"
       CONTENT "// Compiled only to build its target's precompiled header.\n")
  foreach(target IN LISTS targets)
    get_target_property(kind ${target} VELK_PCH_KIND)
    _velk_compile_dependencies(${target} dependencies)
    # Without Qt a target has few files and no heavy headers worth sharing (and lacks the -fPIC that
    # Qt gives an executable's files, which a header precompiled for a library needs).
    if(NOT "Qt5::Core" IN_LIST dependencies)
      continue()
    endif()
    set(libs Qt5::Core)
    if(kind STREQUAL "test")
      list(APPEND libs GTest::gtest)
      set(header "${VELK_PRECOMPILED_DIR}/TestHeaders.h")
    elseif(kind STREQUAL "bench")
      list(APPEND libs benchmark::benchmark)
      set(header "${VELK_PRECOMPILED_DIR}/BenchmarkHeaders.h")
    else()
      set(header "${VELK_PRECOMPILED_DIR}/ProductHeaders.h")
    endif()
    set(donor VelkPrecompiled_${kind})
    if(NOT TARGET ${donor})
      add_library(${donor} OBJECT EXCLUDE_FROM_ALL "${CMAKE_BINARY_DIR}/precompiled/Donor.cpp")
      set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      target_link_libraries(${donor} PRIVATE ${libs})
      target_compile_options(${donor} PRIVATE -pthread)
      if(NOT kind STREQUAL "product")
        target_compile_options(${donor} PRIVATE ${VELK_TEST_DEBUG_INFO})
      endif()
      target_precompile_headers(${donor} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endif()
    target_compile_options(${target} PRIVATE -pthread)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()
