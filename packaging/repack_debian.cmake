# Run by cpack after it makes the packages, to mend what CPack 3.25 gets
# wrong in its Debian packages. It writes their ar members with modes that
# follow the builder's umask, so the bytes differ from one builder to the
# next; and it writes the debug-symbols package's md5sums with the absolute
# paths of its staging directory (naming no file of the package) and gives
# that package no documentation. Each is repacked with dpkg-deb, and the
# debug-symbols package is made as Debian's own are: md5sums of its paths,
# and /usr/share/doc/NAME-dbgsym a link to the main package's directory.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.d?deb$")
        continue()
    endif()
    set(tree ${CPACK_TOPLEVEL_DIRECTORY}/repack)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)

    if(package MATCHES "-dbgsym_[^/]*\\.ddeb$")
        file(STRINGS ${tree}/DEBIAN/md5sums lines)
        set(md5sums "")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^([0-9a-f]+)  /.*-dbgsym/(usr/lib/debug/)" "\\1  \\2" line
                "${line}")
            string(APPEND md5sums "${line}\n")
        endforeach()
        file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")
        file(MAKE_DIRECTORY ${tree}/usr/share/doc)
        file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${tree}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym
            SYMBOLIC)
    endif()

    # Modes as policy asks, whatever the umask of the build.
    execute_process(COMMAND chmod -R u+rwX,go+rX,go-w ${tree} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND chmod a-x ${tree}/DEBIAN/control ${tree}/DEBIAN/md5sums
        COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
