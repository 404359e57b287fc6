# Where the sound goes: the default output as PulseAudio (or PipeWire's PulseAudio service) reports it.
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(CadenzoPlatform PRIVATE PkgConfig::LIBPULSE)
