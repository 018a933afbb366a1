# A test that needs tools beyond a compiler, CMake and GoogleTest: each tool
# is looked for at configure time (its cache variable, the name in capitals,
# can point at it). Where one is missing, the test is listed in its place
# as NAME_needs_TOOL and ctest reports it skipped, never passed.
#
#   add_tool_test(NAME name TOOLS tool... COMMAND command... [PROPERTIES ...])
function(add_tool_test)
    cmake_parse_arguments(PARSE_ARGV 0 test "" NAME "TOOLS;COMMAND;PROPERTIES")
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
    endforeach()
    add_test(NAME ${test_NAME} COMMAND ${test_COMMAND})
    if(test_PROPERTIES)
        set_tests_properties(${test_NAME} PROPERTIES ${test_PROPERTIES})
    endif()
endfunction()
