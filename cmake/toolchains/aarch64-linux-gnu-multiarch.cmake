# Linux on arm64 with the C, C++ and compiler runtime libraries of Debian's
# own arm64 packages, which the security archive updates, in place of the
# cross toolchain's copies, which it does not: the release's static
# programs hold them. The cross compiler looks in its own copies' folders
# first, so -nostdinc drops every header folder and they are named again in
# its order, and -B puts the arm64 packages' library folders before its own.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE gcc_version
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include OUTPUT_VARIABLE gcc_headers
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(cxx_headers /usr/include/c++/${gcc_version})
set(runtime /usr/lib/gcc/${triple}/${gcc_version})
foreach(needed /usr/lib/${triple}/libc.a ${runtime}/libstdc++.a ${cxx_headers}/cstdio)
    if(NOT EXISTS ${needed})
        message(FATAL_ERROR "No ${needed}: install libc6-dev:arm64 and "
            "libstdc++-${gcc_version}-dev:arm64 (after dpkg --add-architecture arm64)")
    endif()
endforeach()
string(JOIN " " CMAKE_CXX_FLAGS_INIT -nostdinc -isystem ${cxx_headers}
    -isystem /usr/include/${triple}/c++/${gcc_version} -isystem ${cxx_headers}/backward
    -isystem ${gcc_headers} -isystem /usr/include/${triple} -isystem /usr/include)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${runtime}/ -B/usr/lib/${triple}/")
