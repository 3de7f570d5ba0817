# Runs PROGRAM under Wine with call tracing, and expects exactly one warning box (no owner,
# caption "Brass Vane", MB_ICONWARNING, the three lines) and then the exit status 255.
set(ENV{WINEDEBUG} "-all,+relay")
# A program that imports dinput8.dll gets ours from its own folder, as the game would.
set(ENV{WINEDLLOVERRIDES} "dinput8=n,b")
execute_process(COMMAND wine ${PROGRAM}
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
message(STATUS "warned once and exited with 255")
