// KM7 ground shades as the standard text; the sampler it includes takes the DA7 path.
#include "Terrain.fs"
