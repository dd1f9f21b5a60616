// The friend notices live with the social lists in the game state.
#pragma once

#include "client/state/FriendNotice.h"
