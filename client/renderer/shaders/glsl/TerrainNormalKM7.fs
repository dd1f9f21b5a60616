// KM7 normals: the standard text, which drops the stipple test and takes the DA7 sampler.
#include "TerrainNormal.fs"
