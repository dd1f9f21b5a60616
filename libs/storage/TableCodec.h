// The stored form of one table's values in a table-mode store: sealed on the store's worker
// before a write, opened after a read. Seal and Open never wait: a codec that still lacks
// something (a key held by the credential store) answers NotReady, and the worker then calls
// Prepare, which may wait a bounded time, with no lock held, and serves the request again.
#pragma once

#include <string>

#include "storage/StoreRequest.h"

namespace mrv {

class TableCodec {
public:
    enum class Result { Done, Refused, NotReady };

    virtual ~TableCodec() = default;

    // value: the bytes to store, replaced by their stored form when Done and untouched
    // otherwise. Refused: nothing is written.
    virtual Result Seal(const std::string& table, const std::string& key, StoreBytes& value) = 0;
    // value: the stored bytes, replaced by the value when Done and untouched otherwise.
    // Refused: the row is left out. storedPlain: set when the row was not in its sealed form,
    // so that it is written back sealed.
    virtual Result Open(const std::string& table, const std::string& key, StoreBytes& value,
                        bool& storedPlain) = 0;
    // Worker: gets what Seal or Open lacked. What still answers NotReady afterwards (the
    // credential store could not be reached, or Cancel came) is refused by the worker.
    virtual void Prepare() = 0;
    // Any thread: ends a Prepare under way and makes later ones return at once.
    virtual void Cancel() = 0;
};

}  // namespace mrv
