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
