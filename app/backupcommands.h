#pragma once

// `koravex --backup FILE` and `koravex --restore FILE --yes`, for scripts: no window, one line on
// standard error, exit code 0 on success.
namespace BackupCommands {
// An existing FILE is replaced only when `force` is set, and never when it is data.db.
int backUp(int argc, char **argv, const char *file, bool force);
// With personal accounts (accounts=personal) a restore needs an administrator's account: `account`
// names it, and its password is read from standard input, as --add-account reads one.
int restore(int argc, char **argv, const char *file, bool confirmed, const char *account = nullptr);
}
