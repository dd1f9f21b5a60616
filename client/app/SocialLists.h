// The social lists live in the game state, where the handlers and script instructions link them.
#pragma once

#include "client/state/SocialLists.h"
