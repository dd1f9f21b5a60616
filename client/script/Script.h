// A decoded client script, held by shared reference by the script cache and by runs.
#pragma once

#include <cstdint>

namespace mrv {

class Script {
public:
    explicit Script(int32_t id) : m_id(id) {}
    int32_t Id() const { return m_id; }

private:
    int32_t m_id;
};

}  // namespace mrv
