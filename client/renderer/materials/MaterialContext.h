// What a model build takes of the renderer's materials besides the material table: the atlas
// table, which holds the atlas layout presets (chosen once) and the table the sets are made from.
#pragma once

namespace mrv {

class TextureAtlasSet;

struct MaterialContext {
    TextureAtlasSet* atlases = nullptr;
};

}  // namespace mrv
