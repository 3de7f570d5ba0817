# For the runs of the simulated game and of brassvane-check: each run works on copies of the
# game's folders of its own, beside its WORKDIR, so that runs side by side never share the
# log and the record the library keeps beside itself, nor the files a start leaves.
#
# brass_vane_own_copy(<name> <variable>...) copies the folder that holds the first
# variable's file to ${WORKDIR}-<name>, and points each variable whose path lies in that
# folder at the same file in the copy.
function(brass_vane_own_copy name)
    list(GET ARGN 0 first)
    get_filename_component(folder "${${first}}" DIRECTORY)
    set(copy "${WORKDIR}-${name}")
    file(REMOVE_RECURSE "${copy}")
    file(COPY "${folder}/" DESTINATION "${copy}")
    string(LENGTH "${folder}/" length)
    foreach(variable IN LISTS ARGN)
        string(FIND "${${variable}}" "${folder}/" at)
        if(at EQUAL 0)
            string(SUBSTRING "${${variable}}" ${length} -1 within)
            set(${variable} "${copy}/${within}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()
