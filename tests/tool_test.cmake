# A test that needs tools beyond a compiler, CMake and GoogleTest: each tool
# is looked for at configure time, and its cache variable (the name in
# capitals, `hardening-check` as HARDENING_CHECK) can point at another. The
# test runs that one: a word of the command that is the tool's name becomes
# its path, and the test's environment has the variable, which a script
# calls it by. Where a tool is missing, the test is listed in its place as
# NAME_needs_TOOL and ctest reports it skipped, never passed.
#
#   add_tool_test(NAME name TOOLS tool... COMMAND command... [PROPERTIES ...])
function(add_tool_test)
    cmake_parse_arguments(PARSE_ARGV 0 test "" NAME "TOOLS;COMMAND;PROPERTIES")
    set(environment)
    foreach(tool IN LISTS test_TOOLS)
        string(MAKE_C_IDENTIFIER ${tool} variable)
        string(TOUPPER ${variable} variable)
        find_program(${variable} ${tool})
        if(NOT ${variable})
            message(STATUS "${tool} not found: the test ${test_NAME} is skipped")
            add_test(NAME ${test_NAME}_needs_${tool} COMMAND ${CMAKE_COMMAND} -E echo
                "skipped: ${tool} was not found at configure time")
            set_tests_properties(${test_NAME}_needs_${tool} PROPERTIES
                SKIP_REGULAR_EXPRESSION "^skipped: ")
            return()
        endif()
        string(REGEX REPLACE "[][+.*?^$()|\\]" "\\\\\\0" pattern "${tool}")
        list(TRANSFORM test_COMMAND REPLACE "^${pattern}$" "${${variable}}")
        list(APPEND environment "${variable}=set:${${variable}}")
    endforeach()
    add_test(NAME ${test_NAME} COMMAND ${test_COMMAND})
    set_tests_properties(${test_NAME} PROPERTIES
        ENVIRONMENT_MODIFICATION "${environment}" ${test_PROPERTIES})
endfunction()
