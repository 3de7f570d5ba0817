# brassvane-check started as a double click starts it, with a console window of its own
# (under Wine with a display: a virtual one, from xvfb-run): it shows its verdict there, the
# path of the program in its own letters, every line broken between words to the window's
# rows, and waits for Enter before the window closes.
# PRESS_ENTER plays the player at the window: it reads the window's text once the check has
# stood three seconds, then presses Enter.
#
# CHECKER: brassvane-check.exe; PRESS_ENTER: the player; GAME: the known build; WORKDIR;
# BUILD_NAME: the header that names the build.
foreach(program "${CHECKER}" "${PRESS_ENTER}" "${GAME}")
    if(NOT EXISTS "${program}")
        # Wine would show an empty window and the player wait for it till the time limit.
        message(FATAL_ERROR "${program} is not built")
    endif()
endforeach()
file(STRINGS "${BUILD_NAME}" name REGEX "BRASS_VANE_BUILD_NAME")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" name "${name}")
file(REMOVE_RECURSE "${WORKDIR}")
set(far "${WORKDIR}/Ölfeld ДС3")
file(MAKE_DIRECTORY "${far}")
file(COPY "${GAME}" DESTINATION "${far}")
# Wine hands the program its command line in UTF-16 from the UTF-8 it is given.
set(ENV{LC_ALL} "C.UTF-8")
# On a desktop of its own: the prefix's own may linger from the tests before, made without a
# display, and a console made on it has no window.
execute_process(
    COMMAND xvfb-run -a sh -c
        "wine explorer /desktop=BrassVaneCheck,1024x768 start /wait /unix \"$0\" \"$1\" & wine \"$2\" brassvane-check.exe; s=$?; wait; exit $s"
        "${CHECKER}" "${far}/DarkSoulsIII.exe" "${PRESS_ENTER}"
    WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE errors TIMEOUT 120)
string(REPLACE "\r" "" output "${output}")
message(STATUS "the window showed:\n${output}")
# The check breaks a line too long for a row between words, or after a path separator, and
# indents the rows that continue it: none may end inside a word.
string(FIND "${output}" "rows that end inside a word: 0\n" whole)
if(whole EQUAL -1)
    message(FATAL_ERROR "a word was cut at a row's end (status '${status}'):\n${output}\n${errors}")
endif()
string(REGEX REPLACE "([/\\])\n +" "\\1" output "${output}")
string(REGEX REPLACE "\n +" " " output "${output}")
string(REPLACE "\n" "" output "${output}")
foreach(shown "Ölfeld ДС3/DarkSoulsIII.exe, TimeDateStamp"
              "verdict: a build Brass Vane ${name} knows: every place found"
              "Press Enter to close this window." "it waited for Enter")
    string(FIND "${output}" "${shown}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "expected '${shown}' (status '${status}'):\n${output}\n${errors}")
    endif()
endforeach()
