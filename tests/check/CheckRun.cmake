# brassvane-check on the simulated game's programs: CHECKER (the native program, or
# brassvane-check.exe) checks GAME, a copy of the known build standing with the library in
# a folder of its own, and OTHER, the build that lacks the shop opener. LAUNCHER runs a
# Windows program: wine unless given (empty on Windows itself); the native CHECKER is run
# as it is.
#
# - The known build: status 0, and every place where the library finds it in the running
#   game, as the game's own start logs it.
# - --record into the game's folder: the record written, and the game's next start uses
#   it and says so in its log.
# - The other build: status 1, the shop opener named, and its nearest match where its
#   code stands in the known build, with the byte that changed.
# - A missing program, or a socket in its place: status 2 and its line; a program that is
#   not the game (the library itself): status 3; a record that cannot be written: status
#   4; a command line the check does not take: status 2 and the usage line.
# - A folder named in letters outside any one code page: the path told as given, the
#   record written there.
# - Never a wait for Enter, neither from a script nor in a terminal (under Wine a console of
#   its own, but no window of its own).
if(NOT DEFINED LAUNCHER)
    set(LAUNCHER wine)
endif()
if(CHECKER MATCHES "[.]exe$")
    set(CHECKER ${LAUNCHER} "${CHECKER}")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/../simgame/OwnCopy.cmake")
brass_vane_own_copy(game GAME)
get_filename_component(folder "${GAME}" DIRECTORY)
set(record "${folder}/brassVane.places")
set(log "${folder}/brassVane.log")
set(ENV{WINEDLLOVERRIDES} "dinput8=n,b")
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
file(WRITE "${WORKDIR}/brassVane.ini" "[BRASSVANE]\nexpandedShops = true\n")
file(REMOVE "${record}")

# Starts the game to bind and stop; its log in `out`.
function(start_game out)
    file(REMOVE "${log}")
    execute_process(COMMAND ${LAUNCHER} "${GAME}" bind WORKING_DIRECTORY "${WORKDIR}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
    set(text "(no log at ${log})")
    if(EXISTS "${log}")
        file(READ "${log}" text)
        string(REPLACE "\r" "" text "${text}")
    endif()
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the game failed with status '${status}'\n${output}\n${errors}\n"
            "---- the library's log\n${text}----")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Runs the checker with ARGN; its status and what it printed. It never asks to be let go.
function(run_check status_out output_out)
    execute_process(COMMAND ${CHECKER} ${ARGN} WORKING_DIRECTORY "${WORKDIR}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
    set(${status_out} "${status}" PARENT_SCOPE)
    string(REPLACE "\r" "" output "${output}${errors}")  # Windows' line ends
    string(FIND "${output}" "Press Enter" waits)
    if(NOT waits EQUAL -1)
        message(FATAL_ERROR "run from a script, it asked for Enter:\n${output}")
    endif()
    set(${output_out} "${output}" PARENT_SCOPE)
endfunction()

function(expect_status what status expected output)
    if(NOT status EQUAL expected)
        message(FATAL_ERROR "${what}: status '${status}', not ${expected}:\n${output}")
    endif()
endfunction()

function(expect_in text what)
    string(FIND "${text}" "${what}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "expected '${what}' in:\n${text}")
    endif()
endfunction()

# The places as the running game finds them, from the log of a start that scanned.
start_game(scanned)
file(REMOVE "${record}")  # the one that start left
string(REGEX MATCHALL "ms    [A-Za-z0-9]+ +found at DarkSoulsIII\\.exe\\+0x[0-9A-F]+ in [^\n]+"
    places "${scanned}")
list(LENGTH places count)
if(NOT count EQUAL 13)
    message(FATAL_ERROR "the game's log names ${count} places, not 13:\n${scanned}")
endif()

run_check(status output "${GAME}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the known build: status '${status}', not 0:\n${output}")
endif()
foreach(place IN LISTS places)
    string(SUBSTRING "${place}" 4 -1 line)  # after "ms  "
    expect_in("${output}" "\n${line}\n")
endforeach()
expect_in("${output}" "verdict: a build Brass Vane ")
message(STATUS "the known build, as the running game finds it:\n${output}")

run_check(status output --record "${folder}" "${GAME}")
if(NOT status EQUAL 0 OR NOT EXISTS "${record}")
    message(FATAL_ERROR "--record: status '${status}', record written: no\n${output}")
endif()
expect_in("${output}" "; brassVane.places written to ")
start_game(repeat)
expect_in("${repeat}" "binding: brassVane.places was used (written ")
expect_in("${repeat}" "the game was not scanned")
file(REMOVE "${record}")
message(STATUS "the record --record wrote was used by the game's next start")

run_check(status output "${OTHER}")
if(NOT status EQUAL 1)
    message(FATAL_ERROR "the other build: status '${status}', not 1:\n${output}")
endif()
string(REGEX MATCH "ShopOpener +found at (DarkSoulsIII\\.exe\\+0x[0-9A-F]+)" known "${scanned}")
expect_in("${output}" "  ShopOpener             not found\n")
expect_in("${output}" "near: ${CMAKE_MATCH_1} in .text, 78 of 79 fixed bytes; differing: +14 B8 not A0")
expect_in("${output}" "does not know: not found: ShopOpener\n")
message(STATUS "the other build:\n${output}")

run_check(status output "${WORKDIR}/NoSuchGame.exe")
expect_status("a missing program" "${status}" 2 "${output}")
expect_in("${output}" "could not be checked: there is no such file")

# A socket in the program's place, which no open opens (a file system of Linux's).
if(NOT CMAKE_HOST_WIN32)
    file(REMOVE "${WORKDIR}/socket.exe")
    execute_process(COMMAND python3 -c
            "import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])"
            "${WORKDIR}/socket.exe" RESULT_VARIABLE made TIMEOUT 30)
    expect_status("making a socket" "${made}" 0 "")
    run_check(status output "${WORKDIR}/socket.exe")
    expect_status("a socket" "${status}" 2 "${output}")
    expect_in("${output}" "could not be checked: it is not a file but a pipe, a device or the like")
endif()

run_check(status output "${folder}/dinput8.dll")
expect_status("the library, not the game" "${status}" 3 "${output}")
expect_in("${output}" "dinput8.dll is not the game's program: none of the places Brass Vane ")

run_check(status output --record "${WORKDIR}/no such folder" "${GAME}")
expect_status("a record that cannot be written" "${status}" 4 "${output}")
expect_in("${output}" "; brassVane.places could not be written to ")

foreach(line "--bogus" "-h" "/?" "-record;${folder}" "${GAME};${OTHER}")
    run_check(status output ${line})
    expect_status("the command line '${line}'" "${status}" 2 "${output}")
    expect_in("${output}" "usage: brassvane-check [--record FOLDER] [PATH]")
endforeach()
# An empty folder name, which a list would drop: given as an argument of its own.
execute_process(COMMAND ${CHECKER} --record "" "${GAME}" WORKING_DIRECTORY "${WORKDIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 120)
expect_status("--record with an empty folder" "${status}" 2 "${output}")
expect_in("${output}" "usage: brassvane-check [--record FOLDER] [PATH]")
message(STATUS "a missing program, the library, a record not written, command lines not taken")

# A folder whose name no one code page holds (a Steam library on such a name): Wine hands
# the program its command line in UTF-16 from the UTF-8 it is given.
set(ENV{LC_ALL} "C.UTF-8")
set(far "${WORKDIR}/Ölfeld ДС3")
file(MAKE_DIRECTORY "${far}")
file(COPY "${GAME}" DESTINATION "${far}")
run_check(status output --record "${far}" "${far}/DarkSoulsIII.exe")
expect_status("a folder of any name" "${status}" 0 "${output}")
expect_in("${output}" "Ölfeld ДС3/DarkSoulsIII.exe, TimeDateStamp")
expect_in("${output}" "; brassVane.places written to ")
if(NOT EXISTS "${far}/brassVane.places")
    message(FATAL_ERROR "no record in ${far}:\n${output}")
endif()
message(STATUS "a folder of any name:\n${output}")

# In a terminal (under Wine, a console with no window of its own): no wait either.
find_program(script_program script)
if(script_program)
    string(REPLACE ";" " " command "${CHECKER}")
    execute_process(COMMAND ${script_program} -qec "${command} '${GAME}'" /dev/null
        WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE status OUTPUT_VARIABLE output
        ERROR_VARIABLE output TIMEOUT 60 INPUT_FILE /dev/null)
    expect_status("in a terminal" "${status}" 0 "${output}")
    string(FIND "${output}" "Press Enter" waits)
    if(NOT waits EQUAL -1)
        message(FATAL_ERROR "in a terminal, it asked for Enter:\n${output}")
    endif()
    message(STATUS "in a terminal: no wait")
endif()
