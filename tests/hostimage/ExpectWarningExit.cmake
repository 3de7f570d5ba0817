# Runs PROGRAM under Wine with call tracing, and expects exactly one warning box (no owner,
# caption "Brass Vane", MB_ICONWARNING, the three lines) and then the exit status 255.
# With LOG, the library's log must name MISSING as not found (and, with ONLY_MISSING, every
# other place at its address; with TOLD, hold a line the regular expression matches), and
# all of it must be written before the box shows.
# With KNOWN_BUILD, the program that carries every pattern starts first, and the record of
# the places it leaves beside it is put beside PROGRAM: the record must not decide the box.
# A program that imports dinput8.dll gets ours from its own folder, as the game would.
# With WORKDIR, where it works, it runs from copies of the folders of its own beside it:
# the library writes its log and record beside itself.
set(ENV{WINEDLLOVERRIDES} "dinput8=n,b")
if(DEFINED WORKDIR)
    file(REMOVE_RECURSE "${WORKDIR}")
    file(MAKE_DIRECTORY "${WORKDIR}")
    include("${CMAKE_CURRENT_LIST_DIR}/../simgame/OwnCopy.cmake")
    brass_vane_own_copy(game PROGRAM LOG)
    if(DEFINED KNOWN_BUILD)
        brass_vane_own_copy(known KNOWN_BUILD)
    endif()
else()
    get_filename_component(WORKDIR "${PROGRAM}" DIRECTORY)
endif()
get_filename_component(folder "${PROGRAM}" DIRECTORY)
file(REMOVE "${folder}/brassVane.places")
if(DEFINED KNOWN_BUILD)
    get_filename_component(known_folder "${KNOWN_BUILD}" DIRECTORY)
    file(REMOVE "${known_folder}/brassVane.places")
    file(MAKE_DIRECTORY "${folder}/known-build-start")
    execute_process(COMMAND wine "${KNOWN_BUILD}" bind
        WORKING_DIRECTORY "${folder}/known-build-start"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
    if(NOT status EQUAL 0 OR NOT EXISTS "${known_folder}/brassVane.places")
        message(FATAL_ERROR "the known build left no record: '${status}'
${output}
${errors}")
    endif()
    file(COPY_FILE "${known_folder}/brassVane.places" "${folder}/brassVane.places")
endif()
if(DEFINED LOG)
    file(REMOVE "${LOG}")
endif()
set(ENV{WINEDEBUG} "-all,+relay")
execute_process(COMMAND wine ${PROGRAM} WORKING_DIRECTORY "${WORKDIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE trace TIMEOUT 120)
if(NOT status EQUAL 255)
    message(FATAL_ERROR "expected exit status 255, got '${status}'\n${output}")
endif()
# Wine prints the text with C escapes: \n for a line feed, \" for a quote.
set(expected [=[Call user32.MessageBoxA(00000000,]=])
string(APPEND expected [=[ "Game Definition Could Not Be Established\nThe exe may not be named: \"DarkSoulsIII.exe\" or this verson of Dark Souls 3 is unknown to this mod\nThe Process Will Now Exit.",]=])
string(APPEND expected [=[ "Brass Vane",00000030)]=])
string(REGEX MATCHALL "Call user32\\.MessageBox[^\n]*" calls "${trace}")
list(LENGTH calls count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one message box, saw ${count}:\n${calls}")
endif()
# The relay line has the address of each string before it; drop those for the comparison.
string(REGEX REPLACE "([(,])[0-9a-f]+ \"" "\\1 \"" call "${calls}")
string(FIND "${call}" "${expected}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "unexpected warning:\n  ${call}\nexpected:\n  ${expected}")
endif()
if(DEFINED LOG)
    if(NOT EXISTS "${LOG}")
        message(FATAL_ERROR "no log at ${LOG}")
    endif()
    file(READ "${LOG}" log)
    message("${log}")
    if(NOT log MATCHES "  ${MISSING} +not found")
        message(FATAL_ERROR "the log does not name ${MISSING} as not found")
    endif()
    if(DEFINED TOLD AND NOT log MATCHES "${TOLD}")
        message(FATAL_ERROR "the log does not say why: no line matches '${TOLD}'")
    endif()
    if(DEFINED KNOWN_BUILD AND NOT log MATCHES "binding: scanned the whole game: brassVane[.]places ")
        message(FATAL_ERROR "the log does not say why the record beside it was not used")
    endif()
    if(ONLY_MISSING AND NOT log MATCHES "  ActionEventFunction +found at DarkSoulsIII[.]exe[+]0x[0-9A-F]+ in ")
        message(FATAL_ERROR "the log does not give the places that were found")
    endif()
    # The loader's thread opens the log, writes it and shows the box: none of its writes
    # may come after the box. (The trace holds other processes of the prefix too.)
    string(REGEX MATCH "([0-9a-f]+):Call KERNEL32\\.CreateFileW\\([0-9a-f]+ L\"[^\"]*brassVane\\.log"
        opened "${trace}")
    if(NOT opened)
        message(FATAL_ERROR "the trace shows no brassVane.log being created")
    endif()
    set(thread "${CMAKE_MATCH_1}")
    string(FIND "${trace}" "${thread}:Call user32.MessageBoxA" box)
    string(FIND "${trace}" "${thread}:Call KERNEL32.WriteFile" lastWrite REVERSE)
    if(box EQUAL -1 OR lastWrite EQUAL -1 OR lastWrite GREATER box)
        message(FATAL_ERROR "the log was not complete when the warning box appeared")
    endif()
endif()
message(STATUS "warned once and exited with 255")
