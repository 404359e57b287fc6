#pragma once

// True when the process environment holds "XCTestConfigurationFilePath" (any value, even an
// empty one). The test programs set it; start-up steps with side effects on the user's desktop
// (language override, single instance, launch at login, onboarding, slide polling) skip
// themselves when it is there.
bool isRunningUnderTests();
