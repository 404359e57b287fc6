# The dictation layer's operations are coroutines.
find_package(QCoro6 REQUIRED COMPONENTS Core)
target_link_libraries(CadenzoPlatform PUBLIC QCoro6::Core)
