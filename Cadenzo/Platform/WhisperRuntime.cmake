# The Whisper runtime: FFTW for the spectrogram, OpenBLAS (CBLAS) for the matrix products,
# nlohmann-json for the model's JSON files.
pkg_check_modules(WHISPER_FFTW3 REQUIRED IMPORTED_TARGET fftw3)
pkg_check_modules(WHISPER_OPENBLAS REQUIRED IMPORTED_TARGET openblas)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)
target_link_libraries(CadenzoPlatform PUBLIC PkgConfig::WHISPER_FFTW3 PkgConfig::WHISPER_OPENBLAS
                      nlohmann_json::nlohmann_json Threads::Threads)
