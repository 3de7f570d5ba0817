# Writes OUTPUT, a header naming this build as the log, brassvane-check and the version
# resource give it: VERSION itself for the tagged release (the commit tagged vVERSION, with
# nothing changed), otherwise VERSION with what git says of the commit, 0.5.0+3-g1a2b3c4
# (three commits past the last tag), with ".dirty" for changes not committed, and
# 0.5.0+unknown where there is no git history (a source archive). Run at every build; the
# file is written only when the name changed, so that a build rebuilds only then.
#
#   cmake -DSOURCE=<checkout> -DVERSION=<x.y.z> -DOUTPUT=<header> -P cmake/BuildName.cmake
set(name "${VERSION}+unknown")
find_program(git git)
if(git)
    execute_process(COMMAND "${git}" -C "${SOURCE}" describe --tags --exact-match
                            --match "v${VERSION}" --dirty
        OUTPUT_VARIABLE release ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND "${git}" -C "${SOURCE}" describe --tags --match "v[0-9]*" --long
                            --dirty --abbrev=7
        OUTPUT_VARIABLE described RESULT_VARIABLE status ERROR_QUIET
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(release STREQUAL "v${VERSION}")
        set(name "${VERSION}")
    elseif(status EQUAL 0 AND described MATCHES "^v.*-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
        set(name "${VERSION}+${CMAKE_MATCH_1}-g${CMAKE_MATCH_2}")
        if(CMAKE_MATCH_3)
            string(APPEND name ".dirty")
        endif()
    else()
        # No tag behind the commit (a shallow clone, say): the commit alone.
        execute_process(COMMAND "${git}" -C "${SOURCE}" describe --always --dirty --abbrev=7
            OUTPUT_VARIABLE described RESULT_VARIABLE status ERROR_QUIET
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(status EQUAL 0 AND described MATCHES "^([0-9a-f]+)(-dirty)?$")
            set(name "${VERSION}+g${CMAKE_MATCH_1}")
            if(CMAKE_MATCH_2)
                string(APPEND name ".dirty")
            endif()
        endif()
    endif()
endif()
set(text "// Written by cmake/BuildName.cmake at every build.\n#define BRASS_VANE_BUILD_NAME \"${name}\"\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" before)
endif()
if(NOT before STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
