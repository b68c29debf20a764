# Binaries that run on every current Linux distribution, whatever its versions of the media
# libraries: they need only libc, libstdc++, libgcc_s, libm, libatomic, libfreetype.so.6 and
# libfontconfig.so.1 (X11 and libcurl are opened at run time, when there).
#
# - libpng, libjpeg, zlib and libFLAC (with libogg) are linked from their static archives, for
#   every target of the project, so the tests check the same code that ships. Debian's archives
#   of all of them are position-independent.
# - tavimore_portable_binary() gives one shipped binary its exports: exactly its entry points,
#   everything else local. No symbol of a static library leaks into the host process, and none
#   of ours binds to the host's copy of a library with the same names.
# - Every function and every object is compiled into a section of its own, and each shipped
#   binary's link keeps only the sections its entry points (and its constructors) reach: the
#   framework's modules are compiled whole, and much of each is code no format calls.
#
# Included after the framework, before the targets.

# Not in the checked builds, which collect no sections (see below).
if(NOT TAVIMORE_SANITIZER)
    add_compile_options(-ffunction-sections -fdata-sections)
endif()

set(TAVIMORE_STATIC_LIBRARIES png16 jpeg FLAC ogg z)

# Debian's archives of libpng and libjpeg load libc's `stderr` directly, which a shared module
# cannot; the build uses copies in which that name is one of its own, set to libc's stream when
# the module loads (Source/Portable/StaticLibraryStreams.c).
add_library(tavimore_static_streams STATIC "${PROJECT_SOURCE_DIR}/Source/Portable/StaticLibraryStreams.c")
set(tavimore_static_archives "")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/static-libraries")
foreach(name IN LISTS TAVIMORE_STATIC_LIBRARIES)
    find_library(TAVIMORE_STATIC_${name} NAMES "lib${name}.a" REQUIRED)
    set(copy "${PROJECT_BINARY_DIR}/static-libraries/lib${name}.a")
    execute_process(COMMAND "${CMAKE_OBJCOPY}" --redefine-sym stderr=tavimore_static_stderr
                            "${TAVIMORE_STATIC_${name}}" "${copy}"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "objcopy could not copy ${TAVIMORE_STATIC_${name}}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TAVIMORE_STATIC_${name}}")
    list(APPEND tavimore_static_archives "${copy}")
endforeach()

# In link order: the archives that use zlib and libogg before them, then their stream.
add_library(tavimore_static_media INTERFACE)
target_link_libraries(tavimore_static_media INTERFACE ${tavimore_static_archives} tavimore_static_streams m)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TAVIMORE_MEDIA_HEADERS REQUIRED libpng libjpeg zlib flac)
target_include_directories(tavimore_static_media INTERFACE ${TAVIMORE_MEDIA_HEADERS_INCLUDE_DIRS})

# The framework links libpng and libjpeg through a pkg-config target and zlib by name (-lz):
# both are pointed at the archives instead.
function(tavimore_use_static_media juce_target)
    if(NOT TARGET ${juce_target})
        message(FATAL_ERROR "The framework has no target ${juce_target}")
    endif()
    get_target_property(real ${juce_target} ALIASED_TARGET)
    if(NOT real)
        set(real ${juce_target})
    endif()
    get_target_property(libraries ${real} INTERFACE_LINK_LIBRARIES)
    if(NOT libraries)
        set(libraries "")
    endif()
    list(FILTER libraries EXCLUDE REGEX "^(z|png16|jpeg|FLAC|ogg|/.*/lib(z|png16|jpeg|FLAC|ogg)\\.so.*)$")
    list(APPEND libraries tavimore_static_media)
    set_property(TARGET ${real} PROPERTY INTERFACE_LINK_LIBRARIES "${libraries}")
endfunction()
tavimore_use_static_media(juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
tavimore_use_static_media(juce::juce_core)

# The font libraries (libfreetype, libfontconfig) are linked into every binary but those marked
# TAVIMORE_WINDOWLESS (tavimore_portable_binary, below). Such a binary keeps none of the
# framework's text code once its link has collected the sections it does not reach, but GNU ld
# decides what --as-needed keeps before collecting, and would still name the font libraries as
# needed if they were on its link line.
get_target_property(tavimore_fonts juce::pkgconfig_juce_graphics_LINUX_DEPS ALIASED_TARGET)
get_target_property(font_libraries ${tavimore_fonts} INTERFACE_LINK_LIBRARIES)
if(NOT font_libraries MATCHES "freetype" OR NOT font_libraries MATCHES "fontconfig")
    message(FATAL_ERROR "The framework's graphics module links no font libraries: ${font_libraries}")
endif()
list(TRANSFORM font_libraries REPLACE "^(.+)$" "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:TAVIMORE_WINDOWLESS>>>:\\1>")
set_property(TARGET ${tavimore_fonts} PROPERTY INTERFACE_LINK_LIBRARIES "${font_libraries}")

# Usage: tavimore_portable_binary(TARGET [WINDOWLESS] [EXPORTS symbol...])
# A plug-in module names its entry points; a program exports nothing. Also links only the
# shared libraries the binary really uses (--as-needed), refuses undefined symbols, so a
# library missing at link time cannot surface as a failure to load in a host, and drops the
# sections nothing reaches from the exports, the entry point and the constructors
# (--gc-sections; not in the checked builds, whose instrumentation refers to everything).
# Every LOAD segment is aligned to 64 KiB, so kernels with 4, 16 or 64 KiB pages (the
# Raspberry Pi 5 and Apple-silicon Linux use 16) all map it.
# WINDOWLESS: a binary that never opens a window or draws (the LADSPA) is linked without the
# font libraries (see above), where its sections are collected.
function(tavimore_portable_binary target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOWLESS" "" "EXPORTS")
    target_link_libraries(${target} PRIVATE tavimore_static_media)
    target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--exclude-libs,ALL -Wl,-z,max-page-size=0x10000)
    if(NOT TAVIMORE_SANITIZER)
        target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--gc-sections)
        set_property(TARGET ${target} PROPERTY TAVIMORE_WINDOWLESS ${arg_WINDOWLESS})
    endif()
    if(arg_EXPORTS)
        list(JOIN arg_EXPORTS "; " names)
        set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
        file(CONFIGURE OUTPUT "${script}" CONTENT "{\n  global: ${names};\n  local: *;\n};\n")
        target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
        set_property(TARGET ${target} PROPERTY TAVIMORE_EXPORTS "${arg_EXPORTS}")
    endif()
    set_property(GLOBAL APPEND PROPERTY TAVIMORE_PORTABLE_BINARIES ${target})
endfunction()
