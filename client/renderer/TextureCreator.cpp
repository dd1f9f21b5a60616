/*
 * Keeps the client application pointer it is given, without owning it.
 */
#include "client/renderer/TextureCreator.h"

namespace mrv {

TextureCreator::TextureCreator(ClientApp* app) : m_app(app) {}

}  // namespace mrv
