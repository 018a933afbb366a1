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

// The socket option that holds a peek offset of the caller's, which each
// peek would move (Linux's SO_PEEK_OFF), or -1 where there is none.
int peek_offset_option();
