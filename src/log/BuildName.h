// The name of this build, as the log's first line, brassvane-check and the library's
// version resource give it: the version alone for the tagged release, and otherwise what
// else it is, 0.5.0+3-g1a2b3c4 (cmake/BuildName.cmake). A player's log tells a maintainer
// which build it came from.
#pragma once

namespace brassvane {

const char* BuildName();

}  // namespace brassvane
