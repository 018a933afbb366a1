// Peeking at input where the system gives no way to do it without
// changing the caller's stream: none, and the input is read unbuffered.
#include "platform/peek.hpp"

#include <cerrno>

ssize_t peek_pipe(unsigned char* /*buffer*/, std::size_t /*size*/)
{
    errno = ENOSYS;
    return -1;
}

ssize_t peek_socket(unsigned char* /*buffer*/, std::size_t /*size*/)
{
    errno = ENOSYS;
    return -1;
}

int peek_offset_option()
{
    return -1;
}
