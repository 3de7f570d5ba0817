# Runs the Windows tree's tests that Windows itself can run, as the manifest the tree writes
# (windows-runs.cmake) lists them: the unit tests, the game stand-in's, the version
# resource, the simulated game's story and scenarios, and brassvane-check on its programs.
# The forge's Windows job runs them all on Windows, from the Linux job's build; here under
# Wine each test of the tree runs one of them through this same script, so what the forge
# runs on Windows has passed here.
#
#   cmake -DBUILD=<the Windows tree, or a bundle of it> [-DRUN=<name>] [-DLAUNCHER=wine]
#         [-DCHECK_ONLY=ON] -P tests/windows/RunOnWindows.cmake
#
# BUILD may stand anywhere: the manifest's paths into the tree it was written in, and into
# the sources, are taken to BUILD and to this checkout. RUN runs one test, its output as it
# comes; without it every test runs, one after another, each with its time and, when it
# fails, its output, and the script fails when any did. LAUNCHER runs a Windows program:
# wine on Linux, nothing on Windows. CHECK_ONLY runs nothing but checks that every program
# and file the tests read stands in BUILD.
cmake_minimum_required(VERSION 3.25)
get_filename_component(BUILD "${BUILD}" ABSOLUTE)
get_filename_component(SOURCE "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
if(NOT DEFINED LAUNCHER)
    if(CMAKE_HOST_WIN32)
        set(LAUNCHER "")
    else()
        set(LAUNCHER wine)
    endif()
endif()
if(NOT EXISTS "${BUILD}/windows-runs.cmake")
    message(FATAL_ERROR "no windows-runs.cmake in ${BUILD}: not a Windows tree or its bundle")
endif()
if(LAUNCHER STREQUAL "wine")
    # Wine answers for a file named dinput8.dll with its own unless told to prefer the file.
    set(ENV{WINEDLLOVERRIDES} "dinput8=n,b")
endif()

# The manifest calls this once for each test: its name, its time limit in seconds, and its
# command, a program of the tree or "cmake" and a script's arguments.
set(runs "")
function(brass_vane_windows_run name timeout)
    set(arguments "")
    foreach(argument IN LISTS ARGN)
        string(REPLACE "${MANIFEST_BUILD}" "${BUILD}" argument "${argument}")
        string(REPLACE "${MANIFEST_SOURCE}" "${SOURCE}" argument "${argument}")
        list(APPEND arguments "${argument}")
    endforeach()
    set_property(GLOBAL PROPERTY run_${name}_timeout ${timeout})
    set_property(GLOBAL PROPERTY run_${name}_command "${arguments}")
    set_property(GLOBAL APPEND PROPERTY runs ${name})
endfunction()
include("${BUILD}/windows-runs.cmake")
get_property(runs GLOBAL PROPERTY runs)

# The command line of a run, as this system starts it.
function(command_of name out)
    get_property(command GLOBAL PROPERTY run_${name}_command)
    list(POP_FRONT command first)
    if(first STREQUAL "cmake")
        set(${out} "${CMAKE_COMMAND}" "-DLAUNCHER=${LAUNCHER}" ${command} PARENT_SCOPE)
    else()
        set(${out} ${LAUNCHER} "${first}" ${command} PARENT_SCOPE)
    endif()
endfunction()

if(CHECK_ONLY)
    # What a test reads: its program, and the programs and files its script is given
    # (-DNAME=path), but for the folders it works in and the logs it makes.
    set(missing "")
    foreach(name IN LISTS runs)
        get_property(command GLOBAL PROPERTY run_${name}_command)
        foreach(argument IN LISTS command)
            string(REGEX REPLACE "^-D[A-Z_]+=" "" path "${argument}")
            if(NOT argument MATCHES "^-D(WORKDIR|LOG)=" AND path MATCHES "^${BUILD}/"
               AND NOT EXISTS "${path}")
                list(APPEND missing "${name}: ${path}")
            endif()
        endforeach()
    endforeach()
    if(missing)
        list(JOIN missing "\n" missing)
        message(FATAL_ERROR "not in ${BUILD}:\n${missing}")
    endif()
    list(LENGTH runs count)
    message(STATUS "every program and file the ${count} tests read stands in ${BUILD}")
    return()
endif()

if(DEFINED RUN)
    if(NOT RUN IN_LIST runs)
        message(FATAL_ERROR "no test ${RUN} in ${BUILD}/windows-runs.cmake")
    endif()
    command_of(${RUN} command)
    get_property(timeout GLOBAL PROPERTY run_${RUN}_timeout)
    execute_process(COMMAND ${command} RESULT_VARIABLE status TIMEOUT ${timeout})
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${RUN} failed: '${status}'")
    endif()
    return()
endif()

set(failed "")
foreach(name IN LISTS runs)
    command_of(${name} command)
    get_property(timeout GLOBAL PROPERTY run_${name}_timeout)
    string(TIMESTAMP start "%s")
    execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output
        ERROR_VARIABLE output TIMEOUT ${timeout})
    string(TIMESTAMP end "%s")
    math(EXPR seconds "${end} - ${start}")
    if(status EQUAL 0)
        message(STATUS "   Passed  ${name} (${seconds} s)")
    else()
        message(STATUS "   Failed  ${name} (${seconds} s): '${status}'\n${output}")
        list(APPEND failed ${name})
    endif()
endforeach()
list(LENGTH runs count)
if(failed)
    list(LENGTH failed failures)
    list(JOIN failed ", " failed)
    message(FATAL_ERROR "${failures} of ${count} failed: ${failed}")
endif()
message(STATUS "${count} passed, 0 failed")
