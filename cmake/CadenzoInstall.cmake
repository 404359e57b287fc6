# What `cmake --install` (make install) puts under the prefix (/usr/local unless given):
#   bin/cadenzo                                   the program
#   lib/cadenzo/libCadenzoKit.so.0                the remote-control library, found through the
#                                                 program's run path relative to its own folder
#   libexec/cadenzo/cadenzo-sphinx, CadenzoBridge the speech helper and the browser relay
#                                                 (CadenzoSphinx/, CadenzoBridge/), which the
#                                                 program looks for there, next to its bin folder
#   share/applications/com.quorvandel.cadenzo.desktop, share/metainfo/…metainfo.xml
#   share/icons/hicolor/{scalable,16x16,…,512x512}/apps/com.quorvandel.cadenzo.{svg,png}
#   share/doc/cadenzo/                            the program's and the fonts' licences
# Fonts, interface texts, icons and pictures are compiled into the program; Qt's own
# translations and PocketSphinx's model come with their Debian packages.
# DESTDIR, when set, is put before every path; install_manifest.txt lists what was installed.
set(CADENZO_DESKTOP_ID com.quorvandel.cadenzo)
set(desktop_sources ${PROJECT_SOURCE_DIR}/Resources/Desktop)
set(desktop_build ${PROJECT_BINARY_DIR}/Resources/Desktop)

# The program, and its library beside the system's in a folder of its own.
file(RELATIVE_PATH library_from_program /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR}/cadenzo)
set_target_properties(Cadenzo PROPERTIES INSTALL_RPATH "$ORIGIN/${library_from_program}")
install(TARGETS Cadenzo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS CadenzoKit LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/cadenzo NAMELINK_SKIP)

# The desktop entry names the program by its absolute path under the prefix given at install
# time, so it starts even where that bin folder is not on the desktop's PATH ($HOME/.local/bin
# right after a first user install); TryExec names it too.
install(CODE "set(CADENZO_DESKTOP_IN \"${desktop_sources}/${CADENZO_DESKTOP_ID}.desktop.in\")
set(CADENZO_DESKTOP_BUILD \"${desktop_build}\")
set(CADENZO_DESKTOP_NAME \"${CADENZO_DESKTOP_ID}.desktop\")
set(CADENZO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(CADENZO_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")")
install(CODE [[
    set(CADENZO_EXEC "${CMAKE_INSTALL_PREFIX}/${CADENZO_BINDIR}/cadenzo")
    # TryExec names the same program as a plain string (only a backslash is escaped), so that
    # the desktop leaves the entry out once the program is gone.
    string(REPLACE "\\" "\\\\" CADENZO_TRYEXEC "${CADENZO_EXEC}")
    # A path with characters the Exec key reserves is quoted and escaped as the entry asks.
    if(CADENZO_EXEC MATCHES "[^A-Za-z0-9_./+-]")
        string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" CADENZO_EXEC "${CADENZO_EXEC}")
        string(REPLACE "\\" "\\\\" CADENZO_EXEC "${CADENZO_EXEC}")
        string(REPLACE "%" "%%" CADENZO_EXEC "${CADENZO_EXEC}")
        set(CADENZO_EXEC "\"${CADENZO_EXEC}\"")
    endif()
    # Made in a folder of each destination's own, so installs that run at once do not share it.
    string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    set(folder "${CADENZO_DESKTOP_BUILD}/${destination}")
    configure_file("${CADENZO_DESKTOP_IN}" "${folder}/${CADENZO_DESKTOP_NAME}" @ONLY)
    file(INSTALL "${folder}/${CADENZO_DESKTOP_NAME}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${CADENZO_APPLICATIONS_DIR}")
    file(REMOVE_RECURSE "${folder}")
]])

install(FILES ${desktop_sources}/${CADENZO_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The application icon: the scalable drawing, and the theme's sizes rendered from it at build time.
set(icon_svg ${desktop_sources}/${CADENZO_DESKTOP_ID}.svg)
set(icon_theme ${PROJECT_BINARY_DIR}/icons/hicolor)
set(CADENZO_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(icon_files "")
foreach(size IN LISTS CADENZO_ICON_SIZES)
    list(APPEND icon_files ${icon_theme}/${size}x${size}/apps/${CADENZO_DESKTOP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:cadenzo-appicon> ${icon_svg} ${icon_theme} ${CADENZO_DESKTOP_ID} ${CADENZO_ICON_SIZES}
    DEPENDS cadenzo-appicon ${icon_svg}
    COMMENT "Rendering the application icon"
    VERBATIM)
add_custom_target(CadenzoAppIcons ALL DEPENDS ${icon_files})
foreach(size IN LISTS CADENZO_ICON_SIZES)
    install(FILES ${icon_theme}/${size}x${size}/apps/${CADENZO_DESKTOP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/Resources/Fonts/OFL.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cadenzo)
