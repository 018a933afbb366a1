#include "calendar/question.hpp"

#include <cerrno>
#include <unistd.h>

std::optional<question> read_question(int fd)
{
    return parse_question([fd] {
        unsigned char byte = 0;
        ssize_t count = 0;
        do
            count = read(fd, &byte, 1);
        while (count < 0 && errno == EINTR);
        return count == 1 ? int{byte} : -1;
    });
}
