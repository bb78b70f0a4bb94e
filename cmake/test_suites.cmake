# Included by ctest (TEST_INCLUDE_FILES of the tests folder) with HV_TEST_EXE, HV_TEST_LABEL and
# HV_TEST_DIR set: registers one ctest entry per test suite of a GoogleTest executable, named
# <label>.<suite> and running `--gtest_filter=<suite>.*`. One process per case would start the
# sanitized executable and its Qt application hundreds of times for a few seconds of tests.
# The suites are listed by the executable itself, again only when it was rebuilt.
if(NOT EXISTS "${HV_TEST_EXE}")
    add_test(${HV_TEST_LABEL}_NOT_BUILT ${HV_TEST_LABEL}_NOT_BUILT)
    return()
endif()

set(suites_file "${HV_TEST_EXE}.suites")
if(NOT EXISTS "${suites_file}" OR NOT "${suites_file}" IS_NEWER_THAN "${HV_TEST_EXE}")
    execute_process(COMMAND "${HV_TEST_EXE}" --gtest_list_tests
        WORKING_DIRECTORY "${HV_TEST_DIR}"
        TIMEOUT 120
        RESULT_VARIABLE result
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        # A test that fails, so that a listing that crashed is not a quiet pass of nothing.
        add_test(${HV_TEST_LABEL}_NOT_LISTED "${HV_TEST_EXE}" --gtest_list_tests)
        set_tests_properties(${HV_TEST_LABEL}_NOT_LISTED PROPERTIES LABELS ${HV_TEST_LABEL})
        return()
    endif()
    # The listing names a suite on a line of its own ("Suite." or "Prefix/Suite.", maybe followed
    # by a comment) and its cases indented below it: the file keeps "suite cases" per line.
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    set(suite "")
    set(cases 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
            if(suite)
                string(APPEND suites "${suite} ${cases}\n")
            endif()
            set(suite "${CMAKE_MATCH_1}")
            set(cases 0)
        elseif(suite AND line MATCHES "^  [^ ]")
            math(EXPR cases "${cases} + 1")
        endif()
    endforeach()
    if(suite)
        string(APPEND suites "${suite} ${cases}\n")
    endif()
    file(WRITE "${suites_file}" "${suites}")
endif()

file(STRINGS "${suites_file}" suites)
foreach(entry IN LISTS suites)
    separate_arguments(entry)
    list(GET entry 0 suite)
    list(GET entry 1 cases)
    set(name ${HV_TEST_LABEL}.${suite})
    add_test(${name} "${HV_TEST_EXE}" --gtest_filter=${suite}.*)
    # A suite may run as long as its cases together (a case is seconds; 300 s is the bound of
    # one), and the longer suites start first when ctest runs several at once.
    math(EXPR timeout "300 + 30 * ${cases}")
    set_tests_properties(${name} PROPERTIES
        LABELS ${HV_TEST_LABEL}
        WORKING_DIRECTORY "${HV_TEST_DIR}"
        TIMEOUT ${timeout}
        COST ${cases})
endforeach()
