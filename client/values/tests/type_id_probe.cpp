// Stores a 64-bit value, a text and an int in a fresh process and prints the three type ids.
#include <cstdio>

#include "client/values/Variant.h"

int main()
{
    mrv::VariantStorage storage;
    storage.SetInt64(5);
    const int first = storage.TypeId();
    storage.SetText("x", 1);
    const int second = storage.TypeId();
    storage.SetInt(1);
    const int third = storage.TypeId();
    std::printf("%d %d %d\n", first, second, third);
    return 0;
}
