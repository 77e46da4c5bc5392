#pragma once

// The process-wide settings of the application object, shared by the program and its tests.
namespace Startup {
void configureApplication();
// Handles the command-line modes that run without a window (e.g. provisioning the data
// folder). Returns -1 when the GUI should start, otherwise the process exit code.
int runCommandLineMode(int argc, char **argv);
}
