# Runs the artwork generator into an empty folder and compares what it writes, file by file
# and byte for byte, with the committed Resources/.
#   cmake -DGENERATOR=<TavimoreArtwork> -DRESOURCES=<Resources> -DOUTPUT=<folder> -P ReproducesResources.cmake

file(REMOVE_RECURSE "${OUTPUT}")
string(TIMESTAMP started "%s")
execute_process(COMMAND "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE result)
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "the generator ran for ${seconds} s")

if(NOT result EQUAL 0)
    message(FATAL_ERROR "the generator failed: ${result}")
endif()

file(GLOB generated RELATIVE "${OUTPUT}" "${OUTPUT}/*")
file(GLOB committed RELATIVE "${RESOURCES}" "${RESOURCES}/*")
list(SORT generated)
list(SORT committed)

if(NOT generated STREQUAL committed)
    message(FATAL_ERROR "the generator wrote [${generated}], Resources/ holds [${committed}]")
endif()

set(differing)
foreach(name IN LISTS generated)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}/${name}" "${RESOURCES}/${name}"
                    RESULT_VARIABLE differs)
    if(differs)
        list(APPEND differing "${name}")
    endif()
endforeach()

if(differing)
    message(FATAL_ERROR "differ from Resources/: ${differing}")
endif()

list(LENGTH generated count)
message(STATUS "all ${count} files are byte for byte the committed ones")
file(REMOVE_RECURSE "${OUTPUT}")
