# The record of the places in the simulated game under Wine: PROGRAM (with dinput8.dll
# beside it, where the log and brassVane.places are kept) is started as CASE says, in a
# fresh working folder WORKDIR, and each start's log must say how the places were found.
#
#   first             no record: the game is scanned, the visit served, the record written,
#                     its last line the SHA-256 of every byte above it
#   repeat            the record of a first start is used, the visit served, nothing written
#   edited            a record with a place moved by hand, one sealed again (as only the
#   another_build     library seals) for another build, with a place moved, with a place
#   moved_place       past the image or for another pattern set, one cut short, one of NUL
#   past_the_image    bytes, one whose lines end in CR alone, and one longer than a record:
#   another_patterns  each is not used, the game is scanned, the visit served and the
#   truncated         record written anew, as a first start would have written it
#   nul_bytes
#   cr_only
#   too_long
#   unwritable        the record cannot be written: the visit is served, the log says so,
#                     and the next start scans again
#
# LAUNCHER runs a Windows program: wine unless given (empty on Windows itself).
if(NOT DEFINED LAUNCHER)
    set(LAUNCHER wine)
endif()
include("${CMAKE_CURRENT_LIST_DIR}/OwnCopy.cmake")
brass_vane_own_copy(game PROGRAM)
get_filename_component(folder "${PROGRAM}" DIRECTORY)
set(record "${folder}/brassVane.places")
set(log "${folder}/brassVane.log")
set(ENV{WINEDLLOVERRIDES} "dinput8=n,b")

# Runs the program with SCENARIO; fails with the library's log when it does not exit 0.
function(start scenario)
    file(REMOVE "${log}")
    execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" ${scenario}
        WORKING_DIRECTORY "${WORKDIR}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
    set(text "(no log at ${log})")
    if(EXISTS "${log}")
        file(READ "${log}" text)
    endif()
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${scenario} failed with status '${status}'\n${output}\n${errors}\n"
            "---- the library's log\n${text}----")
    endif()
    set(started_log "${text}" PARENT_SCOPE)
endfunction()

function(expect_in_log text)
    string(FIND "${started_log}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the log does not say '${text}':\n${started_log}")
    endif()
endfunction()

function(expect_not_in_log text)
    string(FIND "${started_log}" "${text}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "the log says '${text}':\n${started_log}")
    endif()
endfunction()

# The record without its date, and so without the seal that covers the date: what two
# records of the same scan share.
function(undated path out)
    file(READ "${path}" text)
    string(REGEX REPLACE "\nwritten [^\n]*\n" "\n" text "${text}")
    string(REGEX REPLACE "\nsha256 [0-9a-f]+\n$" "\n" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# `text` with its seal made again for what stands above it, as the library makes it.
function(resealed text out)
    string(FIND "${text}" "\nsha256 " at REVERSE)
    if(at EQUAL -1)
        message(FATAL_ERROR "no seal in:\n${text}")
    endif()
    math(EXPR end "${at} + 1")
    string(SUBSTRING "${text}" 0 ${end} body)
    string(SHA256 digest "${body}")
    set(${out} "${body}sha256 ${digest}\n" PARENT_SCOPE)
endfunction()

# The record's last line must be the SHA-256 of every byte above it.
function(expect_sealed path)
    file(READ "${path}" text)
    resealed("${text}" expected)
    if(NOT text STREQUAL expected)
        message(FATAL_ERROR "the record's last line is not the SHA-256 of what stands above it:\n"
            "${text}\nexpected it to end with:\n${expected}")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORKDIR}" "${record}.tmp")
file(MAKE_DIRECTORY "${WORKDIR}")
file(WRITE "${WORKDIR}/brassVane.ini" "[BRASSVANE]\nexpandedShops = true\n")
file(REMOVE "${record}")

if(CASE STREQUAL "unwritable")
    # The tests run as root, whom no folder's permissions stop: a folder where the
    # temporary file must go stops the write as surely.
    file(MAKE_DIRECTORY "${record}.tmp")
    foreach(time first second)
        start(goods_shop)
        expect_in_log("scanned the whole game: brassVane.places does not exist yet")
        expect_in_log("places record: could not be written to ")
        if(EXISTS "${record}")
            message(FATAL_ERROR "a record was written where none can be")
        endif()
    endforeach()
    file(REMOVE_RECURSE "${record}.tmp")
    message(STATUS "the vendor served twice, both starts scanned, neither could keep a record")
    return()
endif()

if(CASE STREQUAL "first")
    start(goods_shop)
    expect_in_log("scanned the whole game: brassVane.places does not exist yet")
    expect_in_log("places record: the places found written to ")
    if(NOT EXISTS "${record}")
        message(FATAL_ERROR "no record was written")
    endif()
    expect_sealed("${record}")
    file(READ "${record}" text)
    message(STATUS "the vendor served, and the record was written:\n${text}")
    return()
endif()

# A record as a first start leaves it.
start(bind)
expect_in_log("places record: the places found written to ")
file(READ "${record}" valid)

if(CASE STREQUAL "repeat")
    start(goods_shop)
    expect_in_log("binding: brassVane.places was used (written ")
    expect_in_log("each place checked against its pattern: the game was not scanned")
    expect_not_in_log("places record: ")
    file(READ "${record}" after)
    if(NOT after STREQUAL valid)
        message(FATAL_ERROR "a start that used the record changed it")
    endif()
    message(STATUS "the second start used the record and the vendor served")
    return()
endif()

if(CASE STREQUAL "edited")
    string(REGEX MATCH "place ShopOpener 0x([0-9A-F]+)" line "${valid}")
    math(EXPR moved "0x${CMAKE_MATCH_1} + 1" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "${line}" "place ShopOpener ${moved}" spoilt "${valid}")
    set(why "was changed after Brass Vane wrote it: its checksum does not match")
elseif(CASE STREQUAL "another_build")
    string(REGEX REPLACE "TimeDateStamp 0x[0-9A-F]+" "TimeDateStamp 0x00000001" spoilt "${valid}")
    resealed("${spoilt}" spoilt)
    set(why "was written for another build of the game")
elseif(CASE STREQUAL "moved_place")
    string(REGEX MATCH "place ShopOpener 0x([0-9A-F]+)" line "${valid}")
    math(EXPR moved "0x${CMAKE_MATCH_1} + 1" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "${line}" "place ShopOpener ${moved}" spoilt "${valid}")
    resealed("${spoilt}" spoilt)
    set(why "puts ShopOpener where its pattern no longer matches")
elseif(CASE STREQUAL "past_the_image")
    string(REGEX REPLACE "place GameDataRoot 0x[0-9A-F]+" "place GameDataRoot 0x7FFFFFF0"
        spoilt "${valid}")
    resealed("${spoilt}" spoilt)
    set(why "puts GameDataRoot outside the game's image or its sections")
elseif(CASE STREQUAL "another_patterns")
    string(REGEX REPLACE "patterns [0-9A-F]+" "patterns 0000000000000000" spoilt "${valid}")
    resealed("${spoilt}" spoilt)
    set(why "was written by a Brass Vane that looks for other patterns")
elseif(CASE STREQUAL "truncated")
    string(LENGTH "${valid}" length)
    math(EXPR half "${length} / 2")
    string(SUBSTRING "${valid}" 0 ${half} spoilt)
    set(why "stops before its end")
elseif(CASE STREQUAL "cr_only")
    string(REPLACE "\n" "\r" spoilt "${valid}")
    set(why "is not a record: it has no line ends")
elseif(CASE STREQUAL "too_long")
    string(REPEAT "x" 16384 padding)
    set(spoilt "; ${padding}\n${valid}")
    set(why "is not a record: it is longer than 16384 bytes")
elseif(CASE STREQUAL "nul_bytes")
    set(spoilt "")  # written below: a CMake text holds no NUL
    set(why "is not a record: it holds NUL bytes")
else()
    message(FATAL_ERROR "unknown case '${CASE}'")
endif()
if(spoilt STREQUAL valid)
    message(FATAL_ERROR "the record was not changed for ${CASE}")
endif()
if(CASE STREQUAL "nul_bytes" AND CMAKE_HOST_WIN32)
    execute_process(COMMAND powershell -NoProfile -Command
        "[IO.File]::WriteAllBytes('${record}', [byte[]]::new(1024))" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "could not write a file of NUL bytes")
    endif()
elseif(CASE STREQUAL "nul_bytes")
    execute_process(COMMAND head -c 1024 /dev/zero OUTPUT_FILE "${record}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "could not write a file of NUL bytes")
    endif()
else()
    file(WRITE "${record}" "${spoilt}")
endif()
start(goods_shop)
expect_in_log("binding: scanned the whole game: brassVane.places ${why}")
expect_in_log("places record: the places found written to ")
expect_sealed("${record}")
undated("${record}" rewritten)
file(WRITE "${WORKDIR}/valid.places" "${valid}")
undated("${WORKDIR}/valid.places" expected)
if(NOT rewritten STREQUAL expected)
    message(FATAL_ERROR "the record was not written anew as a scan writes it")
endif()
message(STATUS "not used (${why}); the game was scanned, the vendor served, the record rewritten")
