# JUCE's audio modules from Debian's juce-modules-source-data, compiled once into one static
# library that the programs and the engine link. No GUI modules, no curl; JACK is loaded at run time.
# WAV and AIFF are read here; other formats go through our FFmpeg-backed decoders.
set(VELK_JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH "JUCE 7 module sources")
set(VELK_JUCE_MODULES juce_core juce_events juce_audio_basics juce_audio_devices juce_audio_formats)

set(juce_sources)
foreach(module ${VELK_JUCE_MODULES})
  list(APPEND juce_sources "${VELK_JUCE_MODULES_DIR}/${module}/${module}.cpp")
endforeach()

add_library(VelkJuce STATIC ${juce_sources})
set_target_properties(VelkJuce PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(VelkJuce SYSTEM PUBLIC "${VELK_JUCE_MODULES_DIR}")
set(juce_definitions
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_ALSA=1
  JUCE_JACK=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0)
foreach(module ${VELK_JUCE_MODULES})
  list(APPEND juce_definitions JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(VelkJuce PUBLIC ${juce_definitions})
target_compile_options(VelkJuce PRIVATE -w)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(VELK_JACK_HEADERS REQUIRED jack)
target_include_directories(VelkJuce SYSTEM PRIVATE ${VELK_JACK_HEADERS_INCLUDE_DIRS})
target_link_libraries(VelkJuce PUBLIC PkgConfig::VELK_ALSA ${CMAKE_DL_LIBS} Threads::Threads z)
