#pragma once

// `koravex --backup FILE` and `koravex --restore FILE --yes`, for scripts: no window, one line on
// standard error, exit code 0 on success.
namespace BackupCommands {
int backUp(int argc, char **argv, const char *file);
int restore(int argc, char **argv, const char *file, bool confirmed);
}
