# The release's date, from which every date in the build and its packages
# is taken, so that two builds of one commit give the same bytes:
# SOURCE_DATE_EPOCH when the caller sets it, else the time of the last
# commit, else the time that `git archive` wrote into source-date-epoch when
# it made the source release. Sets SOURCE_DATE_EPOCH in the environment for
# what runs later, and RELEASE_DATE (YYYY-MM-DD).
set(git_clone OFF)
find_package(Git QUIET)
if(Git_FOUND)
    # Only a repository of this project's own: a source release unpacked
    # inside some other work tree must not take that tree's date.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
    if(top AND EXISTS "${top}")
        file(REAL_PATH "${top}" top)
    endif()
    if(top STREQUAL source)
        set(git_clone ON)
    endif()
endif()

set(source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT source_date_epoch AND git_clone)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE source_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT source_date_epoch MATCHES "^[0-9]+$")
    file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/source-date-epoch source_date_epoch LIMIT_COUNT 1)
endif()
if(NOT source_date_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No release date: set SOURCE_DATE_EPOCH, or build from a git clone "
        "or a source release")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${source_date_epoch})
string(TIMESTAMP RELEASE_DATE "%Y-%m-%d" UTC)
