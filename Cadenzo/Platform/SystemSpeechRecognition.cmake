# Where the speech recogniser's helper program lies in the build tree, for the programs that
# run from it (SystemSpeechRecognition.cpp).
target_compile_definitions(CadenzoPlatform PRIVATE
    CADENZO_SPHINX_HELPER_BUILT="${PROJECT_BINARY_DIR}/Cadenzo/App/cadenzo-sphinx")
