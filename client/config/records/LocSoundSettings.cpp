// The loc sound settings pool: one per process, made on first use, gone at exit (units still
// held then return to the heap block they were taken from when their last holder lets go).
#include "client/config/records/LocSoundSettings.h"

namespace mrv {

LocSoundSettingsPool& LocSoundSettingsPool::Instance()
{
    static LocSoundSettingsPool pool;
    return pool;
}

std::shared_ptr<LocSoundSettings> LocSoundSettings::Create() { return LocSoundSettingsPool::Instance().Create(); }

}  // namespace mrv
