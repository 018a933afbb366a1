// Peeking at a pipe or a stream socket's input without consuming it: with the
// system's own calls where it has them (peek_linux.cpp), else not at all
// (peek_none.cpp), as the build found when it was configured. Where
// peeking is not to be had, the input is read unbuffered: the same answer.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Copies into `buffer` what waits in standard input, a pipe or a stream
// socket, without consuming it: the count, 0 at its end, or -1 with errno
// set: EAGAIN when nothing waits yet, ENOSYS where there is no way to peek.
ssize_t peek_pipe(unsigned char* buffer, std::size_t size);
ssize_t peek_socket(unsigned char* buffer, std::size_t size);

// Whether standard input, a stream socket, has a peek offset that its
// caller set, which each peek would move.
bool peek_offset_set();
