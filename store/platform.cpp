/*
 * Wraps the few operating system calls the program makes: the running account's name, one line
 * read with echo turned off, and a check of which definition a loaded object resolves a symbol to.
 * Each function has a Windows branch and a POSIX branch chosen at compile time. On systems other
 * than Linux and macOS the symbol check always answers false.
 */
#include "platform.h"

#include <QtGlobal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <dlfcn.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace Platform {

QString accountName()
{
#ifdef Q_OS_WIN
    // Room for the name and its terminating null; on success size counts that null too, hence size
    // - 1.
    wchar_t name[257] = {};
    DWORD size = DWORD(std::size(name));
    if (GetUserNameW(name, &size) && size > 1)
        return QString::fromWCharArray(name, int(size) - 1);
#else
    // getpwuid() returns a static buffer that a second thread may overwrite meanwhile: the trail
    // writes entries from worker threads too.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system sets no limit; 16384 bytes is then the first try.
    std::vector<char> buffer(hint > 0 ? size_t(hint) : size_t(16384));
    passwd entry{};
    passwd *found = nullptr;
    int rc = 0;
    // ERANGE means the buffer was too small, so it doubles (16384, 32768, …) until it reaches 1
    // MiB; past that the lookup gives up and the environment is used.
    while ((rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (rc == 0 && found && found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
#endif
    // Reached when the lookup failed or found an empty name; USERNAME covers systems that set only
    // that variable.
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("USERNAME") : user;
}

std::string readSecretLine()
{
#ifdef Q_OS_WIN
    // The console's echo flag is the Windows counterpart of the terminal's ECHO.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool terminal = _isatty(_fileno(stdin)) && GetConsoleMode(input, &saved);
    if (terminal) {
        std::fprintf(stderr, "Password: ");
        std::fflush(stderr);
        SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT));
    }
#else
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fprintf(stderr, "Password: ");
        std::fflush(stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
#endif
    std::string line;
    std::getline(std::cin, line);
    // Echo is restored before returning so the terminal is left as found; the newline stands in
    // for the Enter that was not echoed.
    if (terminal) {
#ifdef Q_OS_WIN
        SetConsoleMode(input, saved);
#else
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
#endif
        std::fprintf(stderr, "\n");
    }
    // getline keeps a '\r' from CRLF input, as piped from a Windows file or console.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool objectBindsSymbolTo(const void *addressInObject, const char *symbol, const void *expected)
{
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
    if (!addressInObject)
        return false;
    Dl_info info{};
    if (!dladdr(addressInObject, &info) || !info.dli_fname || !*info.dli_fname)
        return false;
    // RTLD_NOLOAD only finds an object that is already loaded, so nothing new is mapped; the
    // dlclose below drops the reference this call added.
    void *object = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!object)
        return false;
    void *theirs = dlsym(object, symbol);
    dlclose(object);
    return theirs && theirs == expected;
#else
    Q_UNUSED(addressInObject);
    Q_UNUSED(symbol);
    Q_UNUSED(expected);
    return false;
#endif
}

}
