# What `cmake --install` puts where, for the Debian package (prefix /usr) and for the user's
# own ~/.vst3, ~/.lv2 and ~/.ladspa (scripts/build.sh installs into a stage in the build tree and moves
# the bundles).
# Installed binaries are stripped; their symbols stay in the build tree's debug/ folder, and
# each stripped binary names its debug file (.gnu_debuglink) and carries its build ID, for
# debuggers and crash reports.

include(GNUInstallDirs)

set(TAVIMORE_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the package (the part after the version)")

set(TAVIMORE_DEBUG_DIR "${PROJECT_BINARY_DIR}/debug")
set(tavimore_bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:Tavimore_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

install(DIRECTORY "${tavimore_bundle}" DESTINATION "lib/vst3" COMPONENT plugin)
install(DIRECTORY "$<TARGET_FILE_DIR:Tavimore_LV2>" DESTINATION "lib/lv2" COMPONENT plugin)
install(FILES "$<TARGET_FILE:Tavimore_LADSPA>" DESTINATION "lib/ladspa" COMPONENT plugin)
install(TARGETS tavimore-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT renderer)

configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in"
               "${PROJECT_BINARY_DIR}/package/changelog.Debian" @ONLY)

# Splits one installed binary: symbols into debug/DEBUG_NAME.debug (by default the binary's
# name), the binary stripped and linked to it.
# debug/.build-id/XX/REST.debug points to the same file under the binary's build ID, where gdb
# looks for it wherever the binary is installed: gdb -iex "set debug-file-directory build/debug".
function(tavimore_install_stripped installed_path component)
    get_filename_component(name "${installed_path}" NAME)
    if(ARGC GREATER 2)
        set(name "${ARGV2}")
    endif()
    install(CODE "
        set(binary \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_path}\")
        set(debug \"${TAVIMORE_DEBUG_DIR}/${name}.debug\")
        file(MAKE_DIRECTORY \"${TAVIMORE_DEBUG_DIR}\")
        foreach(step \"--only-keep-debug;\${binary};\${debug}\"
                     \"--strip-unneeded;--remove-section=.comment;--remove-section=.note;--add-gnu-debuglink=\${debug};\${binary}\")
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" \${step} RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR \"objcopy failed on \${binary}\")
            endif()
        endforeach()
        execute_process(COMMAND \"${CMAKE_READELF}\" -n \"\${binary}\" OUTPUT_VARIABLE notes ERROR_QUIET)
        if(NOT notes MATCHES \"Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)\")
            message(FATAL_ERROR \"\${binary} has no build ID\")
        endif()
        set(id_link \"${TAVIMORE_DEBUG_DIR}/.build-id/\${CMAKE_MATCH_1}/\${CMAKE_MATCH_2}.debug\")
        file(GLOB earlier \"${TAVIMORE_DEBUG_DIR}/.build-id/*/*.debug\")
        foreach(link IN LISTS earlier)
            file(READ_SYMLINK \"\${link}\" target)
            if(target STREQUAL \"../../${name}.debug\")
                file(REMOVE \"\${link}\")
            endif()
        endforeach()
        get_filename_component(id_folder \"\${id_link}\" DIRECTORY)
        file(MAKE_DIRECTORY \"\${id_folder}\")
        file(CREATE_LINK \"../../${name}.debug\" \"\${id_link}\" SYMBOLIC)
        message(STATUS \"Stripped: \${binary} (symbols in \${debug})\")"
        COMPONENT ${component})
endfunction()

# The VST3 bundle's binary sits in the folder named after the machine (x86_64-linux, aarch64-linux).
set(TAVIMORE_VST3_BINARY "lib/vst3/Tavimore.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux/Tavimore.so")
tavimore_install_stripped("${TAVIMORE_VST3_BINARY}" plugin)
tavimore_install_stripped("lib/lv2/Tavimore.lv2/Tavimore.so" plugin Tavimore-lv2.so)
tavimore_install_stripped("lib/ladspa/Tavimore.so" plugin Tavimore-ladspa.so)
tavimore_install_stripped("${CMAKE_INSTALL_BINDIR}/tavimore-render" renderer)

# Compressed as Debian wants them: best compression, no name or time stamp in the header.
function(tavimore_install_gzipped file destination component)
    get_filename_component(name "${file}" NAME)
    install(CODE "
        set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
        file(MAKE_DIRECTORY \"\${target}\")
        execute_process(COMMAND gzip -9nc \"${file}\" OUTPUT_FILE \"\${target}/${name}.gz\" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR \"gzip failed on ${file}\")
        endif()
        file(CHMOD \"\${target}/${name}.gz\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)"
        COMPONENT ${component})
endfunction()

tavimore_install_gzipped("${PROJECT_BINARY_DIR}/Tools/Render/tavimore-render.1" "${CMAKE_INSTALL_MANDIR}/man1" renderer)
tavimore_install_gzipped("${PROJECT_BINARY_DIR}/package/changelog.Debian" "${CMAKE_INSTALL_DATADIR}/doc/tavimore" docs)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tavimore" COMPONENT docs)
# The libraries linked statically on purpose (cmake/Portable.cmake), said so to lintian.
install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME tavimore COMPONENT docs)
