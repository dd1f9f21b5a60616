// Stand-in client for the instance-lock test. Commands on stdin, one per line:
//   query   prints the instance index (claiming a slot first while none is held)
//   reopen  opens and closes another descriptor of instance.lock, as other code may
//   folders prints the cache folder
// It exits at the end of its input.
#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "core/file/File.h"
#include "core/file/UserPaths.h"

int main()
{
    char line[256];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        if (std::strncmp(line, "query", 5) == 0) {
            std::printf("%d\n", mrv::GetInstanceIndex());
        } else if (std::strncmp(line, "reopen", 6) == 0) {
            mrv::Path path = mrv::Path::Join(mrv::GetBaseFolder(), "launcher");
            path.Append("instance.lock");
            mrv::File other(path, O_RDWR);
            std::printf("%d\n", other.Close() ? 1 : 0);
        } else if (std::strncmp(line, "folders", 7) == 0) {
            std::printf("%s\n", mrv::GetCacheFolder().c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
