// Entry point of TovellarkLauncher.exe (GUI subsystem).
int main() { return 0; }
