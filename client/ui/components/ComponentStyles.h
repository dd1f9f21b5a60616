// The component styles a client holds: property tables by id, reached through the client the
// component was made for. The client registers how its pointer reaches its style list.
#pragma once

#include <cstdint>

#include "client/config/PropertyTable.h"

namespace mrv {

class ClientApp;

// The client's styles, sorted by id; null while it has none.
using ComponentStylesOf = const PropertyTableList* (*)(ClientApp* client);
void RegisterComponentStyles(ComponentStylesOf stylesOf);
// Null before the registration and for a null client.
const PropertyTableList* ComponentStyles(ClientApp* client);

// The table of the style id in the id-sorted list; null when absent or empty.
const PropertyTable* FindStyle(const PropertyTableList& styles, int32_t id);

}  // namespace mrv
