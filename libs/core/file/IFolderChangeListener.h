// Told when the launcher moves the cache folder or the user folder while the game runs.
// Implemented by the key/value stores and the content store.
#pragma once

#include "core/file/Path.h"

namespace mrv {

class IFolderChangeListener {
public:
    virtual void OnCacheFolderChanged(const Path& oldFolder, const Path& newFolder) = 0;
    virtual void OnUserFolderChanged(const Path& oldFolder, const Path& newFolder) = 0;
    virtual ~IFolderChangeListener() = default;
};

}  // namespace mrv
