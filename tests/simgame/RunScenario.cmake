# Runs the simulated game, from a copy of its folder of its own (OwnCopy.cmake), in a fresh
# working folder (not the game's folder),
# with a brassVane.ini naming CHAIN, or holding the SETTINGS lines (split at '|'), when
# given, and expects exit status 0. When it fails, the library's log (LOG, by default
# beside the program) is printed: it is what tells why. LAUNCHER runs a Windows program:
# wine unless given (empty on Windows itself).
if(NOT DEFINED LAUNCHER)
    set(LAUNCHER wine)
endif()
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
include("${CMAKE_CURRENT_LIST_DIR}/OwnCopy.cmake")
brass_vane_own_copy(game PROGRAM LOG)
if(DEFINED SETTINGS)
    string(REPLACE "|" "\n" settings "${SETTINGS}")
    file(WRITE "${WORKDIR}/brassVane.ini" "[BRASSVANE]\n${settings}\n")
elseif(DEFINED CHAIN)
    # The shops as by default: an absent key would turn expandedShops off.
    file(WRITE "${WORKDIR}/brassVane.ini"
        "[BRASSVANE]\nexpandedShops = true\n[CHAINLOAD]\ndll=${CHAIN}\n")
endif()
if(NOT DEFINED LOG)
    get_filename_component(folder "${PROGRAM}" DIRECTORY)
    set(LOG "${folder}/brassVane.log")
endif()
set(ENV{WINEDLLOVERRIDES} "dinput8=n,b")
execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" ${SCENARIO}
    WORKING_DIRECTORY "${WORKDIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
message("${output}")
if(NOT status EQUAL 0)
    set(log "(no log at ${LOG})")
    if(EXISTS "${LOG}")
        file(READ "${LOG}" log)
    endif()
    message(FATAL_ERROR "scenario ${SCENARIO} failed with status '${status}'\n${errors}\n"
        "---- the library's log, ${LOG}\n${log}----")
endif()
if(NOT DEFINED CHAIN AND NOT EXISTS "${WORKDIR}/brassVane.ini")
    message(FATAL_ERROR "no default brassVane.ini was written in the working folder")
endif()
