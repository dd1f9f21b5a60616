// Storing a new object into an owning member: the new object is installed first, then the one
// held before is destroyed.
#pragma once

#include <memory>

namespace mrv {

template <typename Member, typename Object>
Object* Store(Member& member, std::unique_ptr<Object> object) {
    Object* raw = object.get();
    Member previous = std::move(member);
    member = std::move(object);
    previous.reset();
    return raw;
}

}  // namespace mrv
