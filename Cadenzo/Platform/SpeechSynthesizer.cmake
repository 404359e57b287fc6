# The spoken guide's voice: espeak-ng renders speech, Qt Multimedia plays it.
pkg_check_modules(ESPEAK_NG REQUIRED IMPORTED_TARGET espeak-ng)
target_link_libraries(CadenzoPlatform PRIVATE PkgConfig::ESPEAK_NG)
