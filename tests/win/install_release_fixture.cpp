// Written by make_install_release_fixture.py with Python's zipfile and hashlib; do not edit.

#include "install_release_fixture.h"

namespace tov::test {

const std::string_view kInstallReleaseArchive{
    "PK\003\004\024\000\000\000\000\000\000`\241X\021\010\032\002\016\000\000\000\016\000"
    "\000\000\012\000\000\000readme.txtrelease "
    "notes\012PK\003\004\024\000\000\000\010\000\000`\241X-\332)\007"
    "%\000\000\000#\000\000\000\015\000\000\000Tovellark.ex"
    "e\313K-WHO\314MUH\255HM.-IL\312I\325Q\310\313"
    "/QHT((\312O/J\314\345\002\000PK\003\004\024\000\000\000\010\000"
    "\000`\241X/\203\345\255)\000\000\000'\000\000\000\025\000\000\000Tove"
    "llarkLauncher.exe\313K-W\310I,"
    "\315K\316H-RH\255HM.-IL\312I\325Q\310\313/QHT"
    "((\312O/J\314\345\002\000PK\001\002\024\003\024\000\000\000\000\000\000`"
    "\241X\021\010\032\002\016\000\000\000\016\000\000\000\012\000\000\000\000\000\000\000\000\000"
    "\000\000\200\001\000\000\000\000readme.txtPK\001\002\024\003"
    "\024\000\000\000\010\000\000`\241X-\332)\007%\000\000\000#\000\000\000\015\000"
    "\000\000\000\000\000\000\000\000\000\000\200\0016\000\000\000Tovellar"
    "k.exePK\001\002\024\003\024\000\000\000\010\000\000`\241X/\203\345"
    "\255)\000\000\000'\000\000\000\025\000\000\000\000\000\000\000\000\000\000\000\200\001\206"
    "\000\000\000TovellarkLauncher.exe"
    "PK\005\006\000\000\000\000\003\000\003\000\266\000\000\000\342\000\000\000\000\000",
    430};
const std::string_view kInstallReleaseArchiveSha256 = "d058155c2bc4d79676a0d7ab0b4a5297e50e44d3f20dd1e10e09ac8b337dc8f6";
const std::string_view kInstallReleaseGame = "new game executable, not a program\012";
const std::string_view kInstallReleaseGameSha256 = "b000325b0e5af5eb3175d2f6b88b27bdb55ef600ed96b914643356413d3bea04";
const std::string_view kInstallReleaseLauncher = "new launcher executable, not a program\012";

}  // namespace tov::test
