# The 64-bit Windows module, cross-built with MinGW-w64 (cmake/mingw-w64-x86_64.cmake).
# Included from the top level after the plug-in targets exist; nothing here touches other platforms.
#   - the image libraries that Debian's JUCE leaves out, built by scripts/windows-deps.sh,
#   - the module's exports, their ordinals and the DLL name its export directory records,
#   - its version resource and manifest,
#   - Wine, in a prefix private to this build tree, to run the cross-built tests.

enable_language(RC)

# ---- Image and compression libraries ---------------------------------------------------------
set(QUILLMERE_WINDOWS_DEPS_PREFIX "" CACHE PATH
    "Prefix with static libpng and libjpeg-turbo for MinGW-w64 (scripts/windows-deps.sh builds it)")

set(quillmere_png  "${QUILLMERE_WINDOWS_DEPS_PREFIX}/lib/libpng16.a")
set(quillmere_jpeg "${QUILLMERE_WINDOWS_DEPS_PREFIX}/lib/libjpeg.a")
if(NOT EXISTS "${quillmere_png}" OR NOT EXISTS "${quillmere_jpeg}")
    message(FATAL_ERROR "No static libpng/libjpeg in QUILLMERE_WINDOWS_DEPS_PREFIX='${QUILLMERE_WINDOWS_DEPS_PREFIX}': "
                        "run scripts/windows-deps.sh or scripts/build-windows.sh")
endif()

# By file name: -lz would pick zlib's import library and make the module depend on its DLL.
find_library(QUILLMERE_ZLIB NAMES libz.a REQUIRED)

# For every target that compiles JUCE's graphics module: the plug-in and the hosting tools.
add_library(quillmere_windows_image_libs INTERFACE)
target_include_directories(quillmere_windows_image_libs INTERFACE "${QUILLMERE_WINDOWS_DEPS_PREFIX}/include")
target_link_libraries(quillmere_windows_image_libs INTERFACE "${quillmere_png}" "${quillmere_jpeg}" "${QUILLMERE_ZLIB}")
target_link_libraries(Quillmere PUBLIC quillmere_windows_image_libs)

# ---- Exports, version resource, manifest -----------------------------------------------------
get_target_property(QUILLMERE_RC_COMPANY Quillmere JUCE_COMPANY_NAME)
get_target_property(QUILLMERE_RC_PRODUCT Quillmere JUCE_PRODUCT_NAME)
get_target_property(QUILLMERE_RC_VERSION_TEXT Quillmere JUCE_VERSION)
string(REPLACE "." "," QUILLMERE_RC_VERSION "${QUILLMERE_RC_VERSION_TEXT},0")
set(QUILLMERE_RC_MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/windows/Quillmere.manifest")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/windows/Quillmere.rc.in"
               "${CMAKE_CURRENT_BINARY_DIR}/windows/Quillmere.rc" @ONLY)

target_sources(Quillmere_VST3 PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/windows/Quillmere.def"
    "${CMAKE_CURRENT_BINARY_DIR}/windows/Quillmere.rc")
set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/windows/Quillmere.rc"
    PROPERTIES OBJECT_DEPENDS "${QUILLMERE_RC_MANIFEST}")
# A host has no use for the symbol table; it would almost double the shipped file.
target_link_options(Quillmere_VST3 PRIVATE $<$<CONFIG:Release>:-s>)

# ---- Running cross-built executables ---------------------------------------------------------
# Tests and tools run under Wine in a throwaway prefix inside this build tree, quietly, and
# without the .NET and HTML engines that a fresh prefix would otherwise offer to install.
# Wine shows the build machine's root as drive Z:, so a build path prefixed with
# QUILLMERE_WINE_DRIVE is the same file seen from inside (empty everywhere else).
if(CMAKE_CROSSCOMPILING)
    set(QUILLMERE_WINE_DRIVE "Z:")

    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        find_program(QUILLMERE_WINE NAMES wine REQUIRED)
        set(QUILLMERE_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix")
        set(CMAKE_CROSSCOMPILING_EMULATOR
            env "WINEPREFIX=${QUILLMERE_WINE_PREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
            "${QUILLMERE_WINE}")
    endif()
endif()

# ---- GoogleTest for the target ---------------------------------------------------------------
# Debian ships GoogleTest's sources; build them with the cross compiler. Tests are listed when
# CTest runs rather than right after linking, so a parallel build never starts Wine.
if(QUILLMERE_BUILD_TESTS)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)   # GTest::gtest(_main)
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
