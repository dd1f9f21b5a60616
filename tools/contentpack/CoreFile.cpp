/*
 * Builds a SQLite cache file in one pass. WriteCoreFile replaces the file, creates the tables,
 * then inserts the group rows and the index row in one transaction, through a connection wrapper
 * that turns SQLite errors into PackError. A group's DATA is either its container unchanged or a
 * zlib-packed copy of its decoded bytes, while its CRC comes from the container in both cases.
 */
#include "CoreFile.h"

#include <sqlite3.h>
#include <zlib.h>

#include <filesystem>

#include "Codec.h"

namespace mrv::contentpack {

namespace {

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS cache(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);"
    "CREATE TABLE IF NOT EXISTS cache_index(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);"
    "PRAGMA application_id=1919903828;PRAGMA user_version=2;";

class Database {
public:
    explicit Database(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            throw PackError("cannot create " + path + ": " + sqlite3_errmsg(m_db));
        }
    }
    ~Database() { sqlite3_close(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw PackError(std::string("sqlite: ") + sqlite3_errmsg(m_db));
        }
    }
    // Binds the values in order (integers, then the blob as parameter blobAt) and steps once.
    void Insert(const char* sql, const std::vector<int64_t>& integers, int blobAt, const Bytes& blob)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            throw PackError(std::string("sqlite: ") + sqlite3_errmsg(m_db));
        }
        // Parameter numbers start at 1 and the blob's own slot is stepped over: with blobAt 2,
        // three integers go to 1, 3 and 4.
        int p = 1;
        for (int64_t value : integers) {
            if (p == blobAt) ++p;
            sqlite3_bind_int64(statement, p++, value);
        }
        // SQLite binds a null pointer as NULL, and an empty vector may return one from data(); a
        // real address with length 0 keeps the value an empty blob.
        static const uint8_t kNothing = 0;
        sqlite3_bind_blob64(statement, blobAt, blob.empty() ? &kNothing : blob.data(), blob.size(), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) {
            throw PackError(std::string("sqlite: ") + sqlite3_errmsg(m_db));
        }
    }

private:
    sqlite3* m_db = nullptr;
};

// Sign-extends the 32-bit value, so 0xFFFFFFFF is stored as -1 and not as 4294967295.
int64_t Signed(uint32_t value) { return int64_t(int32_t(value)); }

}  // namespace

uint32_t CoreStorageForm(uint32_t archive) { return archive == 8 || archive == 47 ? 2 : 1; }

Bytes ZlbRow(const Bytes& bytes)
{
    // Goes in as the worst-case room and comes back from compress as the packed size, which the
    // last resize uses to trim the row.
    uLongf bound = compressBound(uLong(bytes.size()));
    Bytes out = {0x5A, 0x4C, 0x42, 0x01};
    PutU32(out, uint32_t(bytes.size()));
    out.resize(8 + bound);
    static const uint8_t kNothing = 0;
    if (compress(out.data() + 8, &bound, bytes.empty() ? &kNothing : bytes.data(), uLong(bytes.size())) != Z_OK) {
        throw PackError("zlib compress failed");
    }
    out.resize(8 + bound);
    return out;
}

void WriteCoreFile(const std::string& path, uint32_t archive, int32_t archiveVersion, const Bytes& indexContainer,
                   const Bytes& indexData, const std::vector<CoreRow>& rows)
{
    // IF NOT EXISTS in the schema would keep the rows of an old file, and inserting their keys
    // again would fail.
    std::filesystem::remove(path);
    Database db(path);
    db.Exec(kSchema);
    db.Exec("BEGIN");
    const uint32_t form = CoreStorageForm(archive);
    for (const CoreRow& row : rows) {
        const Bytes data = form == 2 ? row.container : ZlbRow(row.decoded);
        db.Insert("INSERT INTO cache(KEY,DATA,VERSION,CRC) VALUES(?,?,?,?)",
                  {int64_t(row.id), int64_t(row.version), Signed(Crc32(row.container) + form)}, 2, data);
    }
    db.Insert("INSERT INTO cache_index(KEY,DATA,VERSION,CRC) VALUES(1,?,?,?)",
              {int64_t(archiveVersion), Signed(Crc32(indexContainer) + 1)}, 1, ZlbRow(indexData));
    db.Exec("END");
}

}  // namespace mrv::contentpack
