// The floor: a program that reads its input and writes one byte, the least
// that any program on the C library pays for a run.
#include <unistd.h>

int main()
{
    char input[64];
    if (read(STDIN_FILENO, input, sizeof input) < 0)
        return 1;
    return write(STDOUT_FILENO, "1", 1) == 1 ? 0 : 1;
}
