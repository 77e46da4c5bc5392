#!/usr/bin/env bash
# Fails when a source of the program includes a header that only POSIX systems have, anywhere but
# in store/platform.cpp, the one place with a branch per system: such an include keeps the Windows
# build from compiling. Tests and benchmarks drive processes the POSIX way and are not built on
# Windows; they are not checked.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
seam=store/platform.cpp
headers='(unistd|pwd|grp|termios|dlfcn|pthread|poll|dirent|syslog|semaphore|spawn|sched|fnmatch|glob|libgen|strings|netdb|sys/(socket|resource|ioctl|mman|wait|time|times|select|un|utsname|file|statvfs|uio|sysmacros)|netinet/[a-z_]+|arpa/[a-z_]+)\.h'
cd "$root"
found=$(find . \( -path ./.git -o -path './build*' -o -path ./tests -o -path ./bench \) -prune -o \
            -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print |
        sed 's|^\./||' | sort |
        while read -r file; do
            [ "$file" = "$seam" ] && continue
            grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]$headers[>\"]" "$file" || true
        done)
if [ -n "$found" ]; then
    echo "POSIX-only headers outside $seam (move the call into it, with a Windows branch):" >&2
    echo "$found" >&2
    exit 1
fi
# The seam itself must still have its Windows branch.
grep -q 'Q_OS_WIN' "$seam" || { echo "$seam has no Windows branch" >&2; exit 1; }
echo "POSIX-only headers only in $seam"
