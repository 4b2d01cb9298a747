/*
 * Keeps the one HubState, usable even during other files' static initialisation.
 */
#include "hubcore/hub_state.h"

namespace hub {

HubState &hubState() {
    static HubState state;
    return state;
}

} // namespace hub
