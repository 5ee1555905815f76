#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix; the exit code is the program's.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Without address randomisation. Debian's Wine has no preloader: its loader sits at 0x7d000000 and
# the kernel puts its heap anywhere in the gigabyte above, so about one start in four thousand finds
# the heap on 0x7ffe0000, the page every Windows process needs for its shared user data; that
# process dies at once ("failed to map the shared user data: c0000018") and its CreateProcessW fails
# with "Internal error." Every Wine process started from here inherits the fixed layout.
exec setarch "$(uname -m)" --addr-no-randomize /usr/lib/wine/wine64 "$@"
