# The hardening marks that the release carries and tests/hardening.sh checks,
# when PROJECT_FLAGS asks: the code's part for all that the programs link,
# the link's part for the programs alone, as STATIC_PROGRAMS says (the
# benchmark links its baselines either way). Left out, as none would show:
# stack clash protection (no frame of a page's size) and CET (Debian 12's
# start files lack it).
include(CheckPIESupported)
include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)
check_pie_supported()
add_library(hardened_code INTERFACE)
add_library(hardened_program INTERFACE)
if(PROJECT_FLAGS)
    target_compile_options(hardened_code INTERFACE -fstack-protector-strong)
    if(WIN32)
        # The stack protector's guard and check, which mingw-w64 would take
        # from libssp, are our own (the file says why), built without the
        # protector: the guard changes while its constructor runs.
        add_library(windows_stack_guard STATIC ${PROJECT_SOURCE_DIR}/platform/windows_stack_guard.cpp)
        target_compile_options(windows_stack_guard PRIVATE -fno-stack-protector)
        target_link_libraries(windows_stack_guard PRIVATE project_options advapi32)
        target_link_libraries(hardened_code INTERFACE windows_stack_guard)
    else()
        # The C library's checked calls (mingw-w64's are libssp's), which need
        # the optimizer: level 3 where the compiler sizes buffers at run time.
        check_cxx_source_compiles([[
            #if !__has_builtin(__builtin_dynamic_object_size)
            #error no run-time object sizes
            #endif
            int main() {}
        ]] HAVE_DYNAMIC_OBJECT_SIZE)
        set(level $<IF:$<BOOL:${HAVE_DYNAMIC_OBJECT_SIZE}>,3,2>)
        target_compile_options(hardened_code INTERFACE
            "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${level}>")
    endif()
endif()

if(WIN32)
    # Address space randomisation with high entropy, and no execution of data.
    if(PROJECT_FLAGS)
        target_link_libraries(hardened_program INTERFACE hardened_code)
        target_link_options(hardened_program INTERFACE
            -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
    endif()
    return()
endif()

# Position independent (as every target is), full RELRO, and the code in a
# segment apart from the headers and constants, which cannot be executed
# then: the linker's default on x86 since 2018, asked for on the others.
add_library(hardened_dynamic_program INTERFACE)
if(PROJECT_FLAGS)
    target_link_libraries(hardened_dynamic_program INTERFACE hardened_code)
    target_link_options(hardened_dynamic_program INTERFACE
        -Wl,-z,relro -Wl,-z,now -Wl,-z,separate-code)
endif()

# Without the static C and C++ libraries (Fedora's default), linked dynamically.
set(CMAKE_REQUIRED_FLAGS -fPIE)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
if(STATIC_PROGRAMS)
    # Asked again at each configure, so that installing them is enough.
    unset(STATIC_LIBRARIES_LINK CACHE)
    unset(PACKED_RELOCATIONS_RUN CACHE)
    check_cxx_source_compiles("int main() {}" STATIC_LIBRARIES_LINK)
    if(NOT STATIC_LIBRARIES_LINK)
        message(WARNING "No static C or C++ library to link with (on Fedora: glibc-static, "
            "libstdc++-static): the programs are linked dynamically.")
        set(STATIC_PROGRAMS OFF)
    endif()
endif()

# The same, linked statically. Given among the libraries, -static-pie
# follows the driver's -pie, which would otherwise win and link dynamically.
add_library(hardened_static_program INTERFACE)
target_link_libraries(hardened_static_program INTERFACE hardened_dynamic_program -static-pie)
# Packed relocations leave less to read as the program relocates itself (a
# tenth fewer instructions a run); start code older than glibc 2.36 crashes
# on them, so they are used only where a program linked with them runs.
if((STATIC_PROGRAMS OR BUILD_BENCHMARK) AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|i686)$")
    list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,pack-relative-relocs)
    check_cxx_source_runs([[
        int target;
        int* volatile pointer = &target;
        int main() { return pointer == &target ? 0 : 1; }
    ]] PACKED_RELOCATIONS_RUN)
    if(PACKED_RELOCATIONS_RUN)
        target_link_libraries(hardened_static_program INTERFACE -Wl,-z,pack-relative-relocs)
    endif()
endif()
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

target_link_libraries(hardened_program INTERFACE
    $<IF:$<BOOL:${STATIC_PROGRAMS}>,hardened_static_program,hardened_dynamic_program>)
