// The loaders of a map square's environment file (6) and water-record file (8) in the map
// archive, the water records file 8 holds, and the check of its ground file (5). A bad file is
// logged with the archive, the group and the file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/assets/WaterBody.h"
#include "client/content/ArchiveRegistration.h"
#include "client/renderer/core/MaterialRenderState.h"
#include "client/scene/world/EnvironmentParameters.h"
#include "core/container/Packet.h"
#include "core/math/Vector.h"

namespace mrv {

class ArchiveStore;

// The water definitions the layer-record step copies from: Ready with the definition's
// parameters in out, Pending while it loads, Missing when there is none.
class LayerDefinitionSource {
public:
    virtual const ArchiveStatus* Find(int32_t id, WaterMaterialParams& out) = 0;

protected:
    ~LayerDefinitionSource() = default;
};

// The default every square without an environment file shares.
const std::shared_ptr<const EnvironmentParameters>& DefaultEnvironmentParameters();

// out: file 6 decoded anew; the shared default when the file is missing or shorter than a
// record (logged with archive, group, file and length); empty while it is on its way.
void LoadSquareEnvironment(std::shared_ptr<const EnvironmentParameters>& out, ArchiveStore& store, int32_t squareX,
                           int32_t squareZ);

// A square's ground file as its ground build finds it: on its way, absent, whole, or bad (it
// ends inside a level block or names no level; logged with archive, group and file).
enum class SquareGroundFile { Pending, Missing, Whole, Bad };

// Walks file 5 of the square without keeping its tiles; outcome ends the log line of a bad
// file (what the build does without it).
SquareGroundFile CheckSquareGroundFile(ArchiveStore& store, int32_t squareX, int32_t squareZ, const char* outcome);

// Appends the water records of file 8 and their definition ids; true when done (decoded or
// missing), false while it is on its way.
bool LoadSquareWaterRecords(WaterBodyList& records, std::vector<int32_t>& definitionIds, ArchiveStore& store,
                            int32_t squareX, int32_t squareZ, const Vector3& referenceDirection);

// The entries of a file 8 (a count byte, then 28-byte entries); a cut entry and those after it
// are left out. The number of records appended.
size_t DecodeWaterRecords(WaterBodyList& records, std::vector<int32_t>& definitionIds, PacketT& file,
                          const Vector3& referenceDirection);

}  // namespace mrv
