# Run by cpack after it makes the packages. CPack 3.25 writes the
# debug-symbols package's md5sums with the absolute paths of its staging
# directory (so they name no file of the package, and differ from one build
# path to the next) and gives the package no documentation. Repacks it as
# Debian's own debug-symbols packages are: md5sums of the package's paths,
# and /usr/share/doc/NAME-dbgsym a link to the main package's directory.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
        continue()
    endif()
    set(tree ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-repack)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)

    file(STRINGS ${tree}/DEBIAN/md5sums lines)
    set(md5sums "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^([0-9a-f]+)  /.*-dbgsym/(usr/lib/debug/)" "\\1  \\2" line "${line}")
        string(APPEND md5sums "${line}\n")
    endforeach()
    file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")

    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${tree}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym
        SYMBOLIC)
    # Modes as policy asks, whatever the umask of the build.
    execute_process(COMMAND chmod -R u+rwX,go+rX,go-w ${tree} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND chmod a-x ${tree}/DEBIAN/control ${tree}/DEBIAN/md5sums
        COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
