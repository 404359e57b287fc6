# CadenzoVersion: the one place the build states Cadenzo's version (AppVersion::text(), declared
# in Cadenzo/App/AppVersion.h). Its source is made anew at every build, since git's description
# of the checkout changes without CMake being run again.
set(CADENZO_VERSION_SOURCE ${PROJECT_BINARY_DIR}/generated/AppVersion.cpp)
add_custom_target(CadenzoVersionText
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${CADENZO_VERSION_SOURCE} -P ${CMAKE_CURRENT_LIST_DIR}/WriteVersion.cmake
    BYPRODUCTS ${CADENZO_VERSION_SOURCE}
    VERBATIM)
add_library(CadenzoVersion STATIC ${CADENZO_VERSION_SOURCE} ${PROJECT_SOURCE_DIR}/Cadenzo/App/AppVersion.h)
add_dependencies(CadenzoVersion CadenzoVersionText)
set_target_properties(CadenzoVersion PROPERTIES AUTOMOC OFF AUTORCC OFF)
target_include_directories(CadenzoVersion PUBLIC ${PROJECT_SOURCE_DIR}/Cadenzo)
target_link_libraries(CadenzoVersion PUBLIC Qt6::Core)
