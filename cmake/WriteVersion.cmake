# Writes the source of AppVersion::text() (Cadenzo/App/AppVersion.h); run at every build.
#   cmake -DSOURCE_DIR=<checkout> -DVERSION=<project version> -DOUTPUT=<file.cpp> -P WriteVersion.cmake
# The text is the project's version, followed in brackets by git's description of the checkout
# when SOURCE_DIR is the top of a git checkout. A source tree without git history (a release
# tarball), or one that merely lies inside some other repository, gives the version alone.
# The file is rewritten only when the text changed, so an unchanged build recompiles nothing.
set(text "${VERSION}")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
    # Asking for the description must not take git's index lock from under a git command the
    # developer runs at the same time.
    set(ENV{GIT_OPTIONAL_LOCKS} 0)
    execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${SOURCE_DIR}" source)
        if(top STREQUAL source)
            execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" describe --tags --always --dirty
                            OUTPUT_VARIABLE described RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(NOT failed AND described MATCHES "^[A-Za-z0-9._+-]+$")
                set(text "${VERSION} (${described})")
            endif()
        endif()
    endif()
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
// Made by cmake/WriteVersion.cmake at build time.
#include "App/AppVersion.h"

QString AppVersion::text() { return QStringLiteral("@text@"); }
]] @ONLY)
