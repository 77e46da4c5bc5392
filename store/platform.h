#pragma once
#include <QString>
#include <string>

// The one place that calls the operating system directly, with a branch for POSIX systems and one
// for Windows. Everything else goes through Qt or through these functions, so the Windows build
// compiles the same sources as the Linux one.
namespace Platform {

// The name of the account the program runs as, from the system's user database rather than an
// environment variable anyone can set before starting the program; the environment only where
// the account has no name. Safe to call from any thread.
QString accountName();

// Reads one line from standard input without echoing it on a terminal or console (a password given
// as an argument would stay in the shell history and show in the process list). Prompts on
// standard error only when standard input is a terminal. A trailing '\r' is dropped.
std::string readSecretLine();

// Whether the shared object that holds `addressInObject` resolves `symbol` to `expected`: that
// its own calls bind to the same library as ours. False where the system gives no way to tell.
bool objectBindsSymbolTo(const void *addressInObject, const char *symbol, const void *expected);

}
