# How the programs are hardened on each platform, as its distributions
# harden theirs. The code's part applies to all that the programs link; the
# link's part to the programs alone.
include(CheckPIESupported)
check_pie_supported()
add_library(hardened_code INTERFACE)
target_compile_options(hardened_code INTERFACE
    -fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>
    -frecord-gcc-switches) # so that a test can read them off the binary
if(WIN32)
    # mingw-w64 keeps the stack protector's guard and check in libssp.
    target_link_libraries(hardened_code INTERFACE ssp)
endif()
add_library(hardened_program INTERFACE)
target_link_libraries(hardened_program INTERFACE hardened_code)

if(WIN32)
    # Address space randomisation with high entropy, and no execution of
    # data.
    target_link_options(hardened_program INTERFACE
        -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
else()
    # Position independent (set on each target) and full RELRO.
    target_link_options(hardened_program INTERFACE -Wl,-z,relro -Wl,-z,now)
    # Given among the libraries, -static-pie follows the driver's -pie,
    # which would otherwise win and link dynamically. A static
    # position-independent program relocates itself as it starts, writing
    # to pages that a fixed address would leave untouched; two things win
    # those page faults back: packed relocations leave less to read, and one
    # read-only segment for the headers, code and constants
    # (-z noseparate-code, the layout of linkers before 2018) lets the
    # kernel map them with fewer faults.
    target_link_libraries(hardened_program INTERFACE
        $<$<BOOL:${STATIC_PROGRAMS}>:-static-pie -Wl,-z,pack-relative-relocs -Wl,-z,noseparate-code>)
endif()
