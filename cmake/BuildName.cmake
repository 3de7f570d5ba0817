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
    # v0.5.0-3-g1a2b3c4[-dirty] past a tag: this version's where it has one (a commit may
    # carry more than one tag), else the last; the commit alone, 1a2b3c4[-dirty], with no
    # tag behind it (a shallow clone, say).
    foreach(match "v${VERSION}" "v[0-9]*")
        execute_process(COMMAND "${git}" -C "${SOURCE}" describe --tags --match "${match}"
                                --long --dirty --always --abbrev=7
            OUTPUT_VARIABLE described RESULT_VARIABLE status ERROR_QUIET
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT status EQUAL 0 OR described MATCHES "^v")
            break()
        endif()
    endforeach()
    if(NOT status EQUAL 0)
        set(described "")
    elseif(described MATCHES "^(v.*)-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
        if(CMAKE_MATCH_1 STREQUAL "v${VERSION}" AND CMAKE_MATCH_2 EQUAL 0 AND NOT CMAKE_MATCH_4)
            set(name "${VERSION}")
        else()
            set(name "${VERSION}+${CMAKE_MATCH_2}-g${CMAKE_MATCH_3}")
        endif()
    elseif(described MATCHES "^([0-9a-f]+)(-dirty)?$")
        set(name "${VERSION}+g${CMAKE_MATCH_1}")
    endif()
    if(described MATCHES "-dirty$")
        string(APPEND name ".dirty")
    endif()
endif()
set(text "// Written by cmake/BuildName.cmake at every build.\n#define BRASS_VANE_BUILD_NAME \"${name}\"\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" before)
endif()
if(NOT before STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
