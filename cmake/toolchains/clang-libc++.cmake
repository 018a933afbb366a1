# clang with LLVM's C++ library, libc++, in place of GCC's libstdc++.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
# The hardening test reads calls in the disassembly by their targets' names,
# which GNU's objdump gives for PLT entries and LLVM 14's does not.
set(CMAKE_OBJDUMP /usr/bin/objdump)
