# brassvane-check on the simulated game's programs: CHECKER (the native program, or
# "wine;brassvane-check.exe") checks GAME, a copy of the known build standing with the
# library in a folder of its own, and OTHER, the build that lacks the shop opener.
#
# - The known build: status 0, and every place where the library finds it in the running
#   game, as the game's own start logs it.
# - --record into the game's folder: the record written, and the game's next start uses
#   it and says so in its log.
# - The other build: status 1, the shop opener named, and its nearest match where its
#   code stands in the known build, with the byte that changed.
# - A missing program: status 2 and its line.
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
    execute_process(COMMAND wine "${GAME}" bind WORKING_DIRECTORY "${WORKDIR}"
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

# Runs the checker with ARGN; its status and what it printed.
function(run_check status_out output_out)
    execute_process(COMMAND ${CHECKER} ${ARGN} WORKING_DIRECTORY "${WORKDIR}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
    set(${status_out} "${status}" PARENT_SCOPE)
    string(REPLACE "\r" "" output "${output}${errors}")  # Windows' line ends
    set(${output_out} "${output}" PARENT_SCOPE)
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
string(REGEX MATCHALL "ms    [A-Za-z0-9]+ +DarkSoulsIII\\.exe\\+0x[0-9A-F]+ in [^\n]+" places
    "${scanned}")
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
string(REGEX MATCH "ShopOpener +(DarkSoulsIII\\.exe\\+0x[0-9A-F]+)" known "${scanned}")
expect_in("${output}" "  ShopOpener             not found\n")
expect_in("${output}" "near: ${CMAKE_MATCH_1} in .text, 78 of 79 fixed bytes; differing: +14 B8 not A0")
expect_in("${output}" "does not know: not found: ShopOpener\n")
message(STATUS "the other build:\n${output}")

run_check(status output "${WORKDIR}/NoSuchGame.exe")
if(NOT status EQUAL 2)
    message(FATAL_ERROR "a missing program: status '${status}', not 2:\n${output}")
endif()
expect_in("${output}" "could not be checked: there is no such file")
