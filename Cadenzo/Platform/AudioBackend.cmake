# The microphone: PulseAudio's client library (PipeWire serves the same protocol). Qt
# Multimedia stays for the sound output.
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(CadenzoPlatform PUBLIC Qt6::Multimedia PRIVATE PkgConfig::LIBPULSE)
