# Copies what the Windows tests read from the Windows tree BUILD into BUNDLE: the manifest of
# the tests (windows-runs.cmake), the library, the check, the test programs and the
# simulated game's folders, as they stand, and nothing the tests leave behind. The forge's
# Linux job hands the bundle to its Windows job, which runs tests/windows/RunOnWindows.cmake
# on it.
#
#   cmake -DBUILD=build/windows -DBUNDLE=build/windows-bundle -P tests/windows/Bundle.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(BUILD "${BUILD}" ABSOLUTE)
get_filename_component(BUNDLE "${BUNDLE}" ABSOLUTE)
file(REMOVE_RECURSE "${BUNDLE}")
file(GLOB_RECURSE files RELATIVE "${BUILD}" LIST_DIRECTORIES false
    "${BUILD}/windows-runs.cmake" "${BUILD}/src/*.dll" "${BUILD}/src/*.exe"
    "${BUILD}/tests/*.exe" "${BUILD}/simgame/*" "${BUILD}/simgame-*/*")
foreach(file IN LISTS files)
    # Not what a run left: the worlds it played in, its logs and records.
    if(file MATCHES "^simgame-runs/|brassVane[.](log|places|ini)$|[.]tmp$|/known-build-start/")
        continue()
    endif()
    get_filename_component(folder "${BUNDLE}/${file}" DIRECTORY)
    file(COPY "${BUILD}/${file}" DESTINATION "${folder}")
endforeach()
message(STATUS "the Windows tests and what they read, from ${BUILD}, in ${BUNDLE}")
