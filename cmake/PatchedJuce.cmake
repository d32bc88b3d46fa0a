# The installed JUCE package, with the fixes in patches/juce-<version>/ applied to a copy of its
# modules in the build tree. The package's config adds every module from a path written into
# it, so a copy of the config with that path replaced is loaded in its place; everything that
# compiles JUCE (the plug-in, its VST3 wrapper, the hosting library of the tools) then builds
# the copy. A package of another version is used as it is.

set(QUILLMERE_JUCE_PATCHES_VERSION 7.0.5)
get_filename_component(quillmere_patches_dir "${CMAKE_CURRENT_LIST_DIR}/../patches/juce-${QUILLMERE_JUCE_PATCHES_VERSION}" ABSOLUTE)

# A cross build names the package (JUCE_DIR); a native one finds it where Debian puts it.
if(JUCE_DIR AND EXISTS "${JUCE_DIR}/JUCEConfig.cmake")
    set(quillmere_juce_package "${JUCE_DIR}")
else()
    find_path(quillmere_juce_package JUCEConfig.cmake
        PATH_SUFFIXES "lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-${QUILLMERE_JUCE_PATCHES_VERSION}"
                      "lib/cmake/JUCE-${QUILLMERE_JUCE_PATCHES_VERSION}"
        NO_CACHE NO_CMAKE_FIND_ROOT_PATH)
endif()

if(NOT quillmere_juce_package)
    message(STATUS "JUCE ${QUILLMERE_JUCE_PATCHES_VERSION} not found: using the JUCE package found, "
                   "without the patches in ${quillmere_patches_dir}")
    find_package(JUCE CONFIG REQUIRED)
    return()
endif()

file(READ "${quillmere_juce_package}/JUCEConfig.cmake" quillmere_juce_config)
if(NOT quillmere_juce_config MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)\"")
    message(FATAL_ERROR "No JUCE_MODULES_DIR in ${quillmere_juce_package}/JUCEConfig.cmake")
endif()
set(quillmere_juce_modules "${CMAKE_MATCH_1}")

file(STRINGS "${quillmere_juce_modules}/juce_core/juce_core.h" quillmere_juce_version REGEX "^ *version: ")
string(REGEX REPLACE "^ *version: *" "" quillmere_juce_version "${quillmere_juce_version}")
if(NOT quillmere_juce_version STREQUAL QUILLMERE_JUCE_PATCHES_VERSION)
    message(STATUS "JUCE ${quillmere_juce_version} in ${quillmere_juce_modules}: used without the patches "
                   "in ${quillmere_patches_dir}, written for ${QUILLMERE_JUCE_PATCHES_VERSION}")
    find_package(JUCE CONFIG REQUIRED)
    return()
endif()

# Copied and patched again whenever a patch changes, never edited in place.
set(quillmere_copy "${CMAKE_BINARY_DIR}/juce-patched")
file(GLOB quillmere_patches CONFIGURE_DEPENDS "${quillmere_patches_dir}/*.patch")
list(SORT quillmere_patches)
set(quillmere_stamp_text "${quillmere_juce_modules}")
foreach(quillmere_patch IN LISTS quillmere_patches)
    file(SHA256 "${quillmere_patch}" quillmere_hash)
    string(APPEND quillmere_stamp_text "\n${quillmere_patch} ${quillmere_hash}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quillmere_patches})

set(quillmere_stamp "${quillmere_copy}/patches.stamp")
set(quillmere_old_stamp_text "")
if(EXISTS "${quillmere_stamp}")
    file(READ "${quillmere_stamp}" quillmere_old_stamp_text)
endif()

if(NOT quillmere_old_stamp_text STREQUAL quillmere_stamp_text)
    find_program(QUILLMERE_PATCH patch REQUIRED)
    file(REMOVE_RECURSE "${quillmere_copy}")
    file(COPY "${quillmere_juce_modules}/" DESTINATION "${quillmere_copy}/modules")

    foreach(quillmere_patch IN LISTS quillmere_patches)
        execute_process(COMMAND "${QUILLMERE_PATCH}" -p1 --forward --no-backup-if-mismatch --quiet
                                -d "${quillmere_copy}/modules" -i "${quillmere_patch}"
                        RESULT_VARIABLE quillmere_patch_failed)
        if(quillmere_patch_failed)
            message(FATAL_ERROR "${quillmere_patch} does not apply to ${quillmere_juce_modules}")
        endif()
    endforeach()

    file(WRITE "${quillmere_stamp}" "${quillmere_stamp_text}")
endif()

list(LENGTH quillmere_patches quillmere_patch_count)
message(STATUS "JUCE ${QUILLMERE_JUCE_PATCHES_VERSION}: ${quillmere_patch_count} patches applied to a copy of "
               "${quillmere_juce_modules} in ${quillmere_copy}/modules")

# The config finds its helper files next to itself: they stay where the package has them.
string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${quillmere_juce_package}" quillmere_juce_config "${quillmere_juce_config}")
string(REPLACE "${quillmere_juce_modules}" "${quillmere_copy}/modules" quillmere_juce_config "${quillmere_juce_config}")
file(WRITE "${quillmere_copy}/JUCEConfig.cmake" "${quillmere_juce_config}")
include("${quillmere_copy}/JUCEConfig.cmake")
