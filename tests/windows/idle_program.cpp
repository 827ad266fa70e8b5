// The program that tests/support/killable_process.h names as idle_program(): it only waits the
// seconds of its one argument and then ends, so one that no test ended goes by itself.

#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    Sleep(argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) * 1000 : 0);
    return 0;
}
