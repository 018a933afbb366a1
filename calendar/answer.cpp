#include "calendar/answer.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unistd.h>

bool write_answer(std::int32_t answer, const char* program)
{
    char text[11]; // a sign and ten digits hold any 32-bit integer
    const char* const end = std::to_chars(std::begin(text), std::end(text), answer).ptr;
    for (const char* next = text; next < end;) {
        const ssize_t written = write(STDOUT_FILENO, next, static_cast<std::size_t>(end - next));
        if (written >= 0) {
            next += written;
        } else if (errno != EINTR) {
            (void)std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
            return false;
        }
    }
    return true;
}
