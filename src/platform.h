#ifndef PLATFORM_H
#define PLATFORM_H

// The two rule sets of the program, for the rules that differ between the
// builds (the base folders, the serial port filter). Each such rule takes
// the platform as an argument, so tests check both sets on any host.
enum class Platform { Windows, MacOS };

// The rule set of this build: macOS under Q_OS_MACOS, the Windows rules
// everywhere else (the Linux build included).
Platform currentPlatform();

#endif // PLATFORM_H
