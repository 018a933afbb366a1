# Writes directory/name.tar.gz from the last commit of `source`, and its
# checksum beside it as name.tar.gz.sha256.
find_package(Git REQUIRED)
set(tarball ${name}.tar.gz)
execute_process(
    COMMAND ${GIT_EXECUTABLE} -c tar.umask=0022 archive --format=tar.gz --prefix=${name}/
        -o ${directory}/${tarball} HEAD
    WORKING_DIRECTORY ${source}
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E sha256sum ${tarball}
    WORKING_DIRECTORY ${directory}
    OUTPUT_FILE ${directory}/${tarball}.sha256
    COMMAND_ERROR_IS_FATAL ANY)
