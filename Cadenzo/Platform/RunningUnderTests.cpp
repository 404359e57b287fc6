/*
 * Detects a test run by an environment variable's mere presence.
 */
#include "RunningUnderTests.h"

#include <cstdlib>

bool isRunningUnderTests() { return std::getenv("XCTestConfigurationFilePath") != nullptr; }
