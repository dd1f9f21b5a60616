// Prints every entry of the field variant table as "ENTRY CODE", one per line.
#include <cstdio>

#include "client/scene/entities/FieldVariantTable.h"

int main()
{
    for (size_t n = 0; n < mrv::FieldVariantTable.size(); ++n) std::printf("%zu %d\n", n, mrv::FieldVariantTable[n]);
    return 0;
}
