// The game stand-in under a name that is not the game's: the binding must warn and end
// the process with status -1 (255 as the parent sees it).
#include "game/Binding.h"

int main() {
    brassvane::EstablishGameDefinition();
    return 0;  // reached only if the binding wrongly succeeded
}
