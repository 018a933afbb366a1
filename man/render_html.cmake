# Renders the manual page PAGE as HTML into HTML with MANDOC; mandoc writes
# to its standard output, which a build rule cannot redirect portably.
execute_process(COMMAND ${MANDOC} -T html ${PAGE} OUTPUT_FILE ${HTML} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${HTML})
    message(FATAL_ERROR "mandoc could not render ${PAGE}: ${status}")
endif()
