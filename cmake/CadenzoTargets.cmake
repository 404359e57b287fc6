# Helpers that keep every folder's CMakeLists.txt down to its name and what it links.

# cadenzo_add_children(): add every immediate sub-folder that has a CMakeLists.txt, in the
# order given first (dependencies before dependants), then any others alphabetically.
function(cadenzo_add_children)
    set(done "")
    foreach(child IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
            list(APPEND done ${child})
        endif()
    endforeach()
    file(GLOB entries RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    list(SORT entries)
    foreach(entry IN LISTS entries)
        get_filename_component(child ${entry} DIRECTORY)
        if(NOT child IN_LIST done)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# Automoc keeps its list of files to scan from the last run and is not rerun when a glob
# brings in a new header, so a new class with signals would link without its moc code. When a
# target's globbed file list changes, its automoc stamp is dropped so the next build rescans.
function(cadenzo_rescan_on_new_files target)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt)
    set(files "${ARGN}")
    set(previous "")
    if(EXISTS ${list_file})
        file(READ ${list_file} previous)
    endif()
    if(NOT previous STREQUAL files)
        file(WRITE ${list_file} "${files}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
endfunction()

# cadenzo_library(<Target> [LINKS ...]): a static library of the folder's sources (main.cpp
# excluded). A folder with no sources yet gives an interface target, so dependants can link it.
function(cadenzo_library target)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(sources)
        add_library(${target} STATIC ${sources} ${headers})
        cadenzo_rescan_on_new_files(${target} ${sources} ${headers})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/Cadenzo ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${ARG_LINKS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/Cadenzo ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${ARG_LINKS})
    endif()
endfunction()

# cadenzo_test(<Name> LINKS ...): one GoogleTest program per folder of tests/, every *.cpp in it.
# Tests run with the offscreen Qt platform and the test marker in the environment.
function(cadenzo_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources)
        return()
    endif()
    set(exe test${name})
    add_executable(${exe} ${sources})
    cadenzo_rescan_on_new_files(${exe} ${sources})
    target_link_libraries(${exe} PRIVATE ${ARG_LINKS} CadenzoTestSupport)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# cadenzo_bench(<Name> LINKS ...): one Google Benchmark program per folder of bench/.
function(cadenzo_bench name)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources)
        return()
    endif()
    add_executable(bench${name} ${sources})
    cadenzo_rescan_on_new_files(bench${name} ${sources})
    target_link_libraries(bench${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
endfunction()
