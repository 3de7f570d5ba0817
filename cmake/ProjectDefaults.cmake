# Warnings every target of ours is built with; errors when BRASS_VANE_WERROR is on.
function(brass_vane_defaults target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:
            -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
            -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual
            -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
            -Wmissing-declarations>
        $<$<BOOL:${BRASS_VANE_WERROR}>:-Werror>)
endfunction()

# Copies of the DLL `library` where `program` loads them from, made again whenever the DLL
# is rebuilt. A POST_BUILD step of the program would run only when the program itself is
# relinked, and a program that does not link the changed code would go on loading the
# DLL as it was. With STRIPPED the copies are stripped as they would ship.
function(brass_vane_place_copies program library)
    cmake_parse_arguments(PARSE_ARGV 2 arg "STRIPPED" "" "")
    set(commands)
    set(tools)
    foreach(copy IN LISTS arg_UNPARSED_ARGUMENTS)
        get_filename_component(folder ${copy} DIRECTORY)
        list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${folder})
        if(arg_STRIPPED)
            set(tools ${PROJECT_SOURCE_DIR}/scripts/strip-dll.sh)
            list(APPEND commands COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/strip-dll.sh
                 $<TARGET_FILE:${library}> ${copy})
        else()
            list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${library}> ${copy})
        endif()
    endforeach()
    add_custom_command(OUTPUT ${arg_UNPARSED_ARGUMENTS} ${commands}
        DEPENDS ${library} ${tools} VERBATIM)
    add_custom_target(${program}_places_${library} DEPENDS ${arg_UNPARSED_ARGUMENTS})
    add_dependencies(${program} ${program}_places_${library})
endfunction()
