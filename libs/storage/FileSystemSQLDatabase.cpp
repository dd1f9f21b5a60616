// The SQLite file of a store: open, stamp, migrate, reset on damage, and the SQL of every
// request kind in both modes.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/FileSystemSQL.h"
#include "storage/SQLiteSetup.h"
#include "storage/StoreFiles.h"

namespace mrv {

namespace {

// How often one open may reset the file before the store gives up on it.
constexpr int kMaxOpenAttempts = 3;
// Another connection to the same file (a second running copy shares the cache folder's
// stores) holds its lock for one statement at a time: wait for it instead of failing.
constexpr int kBusyTimeoutMs = 5000;

const char kCacheTable[] =
    "CREATE TABLE IF NOT EXISTS cache(KEY      STRING PRIMARY KEY UNIQUE,DATA     BLOB);";
const char kListTables[] = "SELECT name FROM sqlite_master WHERE type = 'table';";

bool IsResetCode(int rc) {
    switch (rc) {
        case SQLITE_ERROR:
        case SQLITE_CORRUPT:
        case SQLITE_SCHEMA:
        case SQLITE_NOLFS:
        case SQLITE_FORMAT:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
    }
}

bool IsDamageCode(int rc) { return rc != SQLITE_ERROR && IsResetCode(rc); }

// Table names come from callers and from the file itself: always quoted as identifiers.
std::string Quote(const std::string& identifier) {
    std::string quoted = "\"";
    for (char c : identifier) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Table part: before the last '/', ':' or '\' found after the first character; key: after it.
void SplitName(const std::string& name, std::string& table, std::string& key) {
    for (size_t i = name.size(); i-- > 1;) {
        char c = name[i];
        if (c == '/' || c == ':' || c == '\\') {
            table.assign(name, 0, i);
            key.assign(name, i + 1, std::string::npos);
            return;
        }
    }
    table.clear();
    key = name;
}

// Keys are bound as blobs: the KEY column's declared type gives it numeric affinity, which
// would turn the texts "01", "1" and "1.0" into one integer key. An empty key is an empty blob.
// Writes bind the key and data where they are (SQLITE_STATIC): both outlive the step.
int BindKey(sqlite3_stmt* stmt, const std::string& key, sqlite3_destructor_type keep = SQLITE_TRANSIENT) {
    return sqlite3_bind_blob(stmt, 1, key.empty() ? "" : key.data(), static_cast<int>(key.size()), keep);
}

std::string ColumnKey(sqlite3_stmt* stmt) {
    const void* bytes = sqlite3_column_blob(stmt, 0);
    int size = sqlite3_column_bytes(stmt, 0);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)) : std::string();
}

// A row or end marker handed back for request: its callbacks and flags, no name or data yet.
StoreRequest ReplyTo(const StoreRequest& request) {
    StoreRequest reply;
    reply.kind = request.kind;
    reply.onCleared = request.onCleared;
    reply.onDone = request.onDone;
    reply.onRow = request.onRow;
    reply.onError = request.onError;
    reply.flag = request.flag;
    reply.error = request.error;
    return reply;
}

std::string TableCreateSql(const std::string& table) {
    return "CREATE TABLE IF NOT EXISTS " + Quote(table) +
           "(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);PRAGMA page_size;PRAGMA page_count;";
}

bool ValidTableName(const std::string& table) { return table.find('\0') == std::string::npos; }

}  // namespace

int FileSystemSQL::OnPragmaRow(void* context, int columns, char** values, char** names) {
    auto* store = static_cast<FileSystemSQL*>(context);
    for (int i = 0; i < columns; ++i) {
        if (names[i] == nullptr || values[i] == nullptr) continue;
        if (std::strcmp(names[i], "page_size") == 0) {
            store->m_pageSize = static_cast<uint32_t>(std::strtoul(values[i], nullptr, 10));
        } else if (std::strcmp(names[i], "page_count") == 0) {
            store->m_databaseSize = std::strtoull(values[i], nullptr, 10) * store->m_pageSize;
        } else if (std::strcmp(names[i], "user_version") == 0) {
            store->m_userVersion = static_cast<uint32_t>(std::strtoul(values[i], nullptr, 10));
        } else if (std::strcmp(names[i], "application_id") == 0) {
            store->m_applicationId = static_cast<uint32_t>(std::strtoul(values[i], nullptr, 10));
        }
    }
    return 0;
}

int FileSystemSQL::OnTableNameRow(void* context, int columns, char** values, char**) {
    auto* tables = static_cast<std::unordered_set<std::string>*>(context);
    for (int i = 0; i < columns; ++i) {
        if (values[i] != nullptr) tables->insert(values[i]);
    }
    return 0;
}

bool FileSystemSQL::ExecWithPragmaRows(const std::string& sql, int* rc) {
    *rc = sqlite3_exec(m_db, sql.c_str(), &FileSystemSQL::OnPragmaRow, this, nullptr);
    return *rc == SQLITE_OK;
}

bool FileSystemSQL::PrepareKept(sqlite3_stmt** slot, const char* sql) {
    if (*slot != nullptr) return true;
    int rc = sqlite3_prepare_v2(m_db, sql, -1, slot, nullptr);
    if (rc != SQLITE_OK) {
        *slot = nullptr;
        HandleSqlError(rc);
        return false;
    }
    return true;
}

bool FileSystemSQL::OpenDatabase() {
    const bool isNew = !storefiles::IsRegularFile(GetDatabasePath());
    m_inOpen = true;
    bool opened = false;
    for (int attempt = 0; attempt < kMaxOpenAttempts && !opened; ++attempt) {
        bool retry = false;
        opened = OpenOnce(isNew, retry);
        if (!retry) break;
    }
    m_inOpen = false;
    m_resetRequested = false;
    if (!opened && m_db != nullptr) {
        CloseDatabase();
    }
    return opened;
}

bool FileSystemSQL::OpenOnce(bool isNew, bool& retry) {
    const std::string path = GetDatabasePath();
    m_resetRequested = false;
    if (m_db == nullptr) {
        int rc;
        {
            // The folder is made here, under the lock the moves take to remove a folder they
            // left empty: another store's move may have removed it since this store was made.
            std::lock_guard<std::mutex> folders(storefiles::FolderLock());
            int error = 0;
            storefiles::CreateDirectories(GetFolderPath(), &error);
            rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        }
        if (rc != SQLITE_OK) {
            if (IsResetCode(rc)) {
                ResetFile();
                retry = true;
                return false;
            }
            HandleSqlError(rc);
            sqlite3_close(m_db);
            m_db = nullptr;
            return false;
        }
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    }

    // Settings (table mode) must survive a crash or power loss: rollback journal with full
    // syncs. Cache-mode stores hold data that can be fetched again and run without either.
    std::string script = "PRAGMA temp_store=MEMORY;";
    script += m_tableMode ? "PRAGMA journal_mode=DELETE;PRAGMA synchronous=FULL;"
                          : "PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;";
    script += "PRAGMA auto_vacuum=NONE;PRAGMA page_size;PRAGMA page_count;";
    char stamp[128];
    if (isNew) {
        std::snprintf(stamp, sizeof stamp, "%s=%u;%s=%u;", "PRAGMA application_id", kApplicationId,
                      "PRAGMA user_version", kUserVersion);
    } else {
        std::snprintf(stamp, sizeof stamp, "%s;%s;", "PRAGMA application_id", "PRAGMA user_version");
    }
    script += stamp;
    m_applicationId = 0;
    m_userVersion = 0;
    int rc;
    if (!ExecWithPragmaRows(script, &rc)) {
        if (IsResetCode(rc)) {
            ResetFile();
            retry = true;
            return false;
        }
        HandleSqlError(rc);
        return false;
    }
    if (isNew) {
        m_applicationId = kApplicationId;
        m_userVersion = kUserVersion;
    }

    if (m_applicationId == kApplicationId && m_userVersion <= 1) {
        Migrate();
    }
    if (!m_resetRequested) {
        if (m_tableMode) {
            rc = sqlite3_exec(m_db, kListTables, &FileSystemSQL::OnTableNameRow, &m_knownTables, nullptr);
            if (rc != SQLITE_OK) {
                HandleSqlError(rc);
            }
            for (const std::string& table : m_knownTables) {
                NormalizeKeys(table);
            }
        } else {
            sqlite3_exec(m_db, kCacheTable, nullptr, nullptr, nullptr);
            NormalizeKeys("cache");
        }
    }
    if (m_resetRequested) {
        ResetFile();
        retry = true;
        return false;
    }
    return true;
}

// Rows written by older builds hold text, integer or NULL keys; turn them into the blob keys
// this build binds, so that a later write replaces them instead of adding a twin.
void FileSystemSQL::NormalizeKeys(const std::string& table) {
    std::string sql = "UPDATE OR REPLACE " + Quote(table) +
                      " SET KEY=CAST(coalesce(KEY,'') AS BLOB) WHERE typeof(KEY)<>'blob';";
    sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
}

void FileSystemSQL::ResetFile() {
    if (!CloseDatabase()) {
        return;  // try the open again without deleting anything
    }
    const std::string path = GetDatabasePath();
    if (storefiles::IsRegularFile(path)) {
        // Settings are the user's own: the damaged file is kept beside the new one, and said.
        const std::string kept = path + ".corrupt";
        if (m_tableMode && !m_damagedFileKept && std::rename(path.c_str(), kept.c_str()) == 0) {
            m_damagedFileKept = true;
            std::fprintf(stderr, "The settings file %s is damaged and is made again; the damaged file is kept as %s\n",
                         path.c_str(), kept.c_str());
        } else {
            std::remove(path.c_str());
        }
    }
    // A journal left beside a deleted file would be played back into the new one.
    std::string journal = path + "-journal";
    if (storefiles::IsRegularFile(journal)) {
        std::remove(journal.c_str());
    }
    m_knownTables.clear();
    m_inTransaction = false;
}

sqlite3_stmt* FileSystemSQL::TableWriteStatement(const std::string& table) {
    auto found = m_tableWriteStmts.find(table);
    if (found != m_tableWriteStmts.end()) return found->second;
    const std::string sql = "INSERT OR REPLACE INTO " + Quote(table) + "(KEY,DATA) VALUES(?,?);";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    m_tableWriteStmts.emplace(table, stmt);
    return stmt;
}

void FileSystemSQL::FinalizeTableWrites() {
    for (auto& entry : m_tableWriteStmts) {
        sqlite3_finalize(entry.second);
    }
    m_tableWriteStmts.clear();
}

bool FileSystemSQL::CloseDatabase() {
    FinalizeTableWrites();
    for (sqlite3_stmt** slot : {&m_beginStmt, &m_endStmt, &m_writeStmt, &m_readStmt, &m_deleteStmt,
                                &m_pageCountStmt}) {
        if (*slot != nullptr) {
            sqlite3_finalize(*slot);
            *slot = nullptr;
        }
    }
    if (m_db == nullptr) {
        return true;
    }
    int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        HandleSqlError(rc);
        return false;
    }
    m_db = nullptr;
    m_inTransaction = false;
    return true;
}

void FileSystemSQL::HandleSqlError(int code) {
    if (!IsDamageCode(code)) {
        return;
    }
    if (m_inOpen) {
        m_resetRequested = true;  // the open's own bounded loop resets the file
        return;
    }
    ResetFile();
    OpenDatabase();
}

bool FileSystemSQL::WritableTable(const std::string& name, std::string& table, std::string& key) {
    SplitName(name, table, key);
    return ValidTableName(table) && (m_knownTables.count(table) != 0 || EnsureTable(table)) && m_db != nullptr;
}

bool FileSystemSQL::EnsureTable(const std::string& table) {
    int rc;
    if (!ExecWithPragmaRows(TableCreateSql(table), &rc)) {
        HandleSqlError(rc);
        return false;
    }
    m_knownTables.insert(table);
    return true;
}

void FileSystemSQL::Migrate() {
    // The rebuild renames and drops tables under any kept statements.
    FinalizeTableWrites();
    std::unordered_set<std::string> listed;
    int rc = sqlite3_exec(m_db, kListTables, &FileSystemSQL::OnTableNameRow, &listed, nullptr);
    if (rc != SQLITE_OK) {
        HandleSqlError(rc);
        return;
    }
    m_knownTables = listed;
    bool hadTransaction = m_inTransaction;
    if (hadTransaction) {
        End();
    }
    std::string script = "BEGIN;";
    for (const std::string& table : listed) {
        const std::string t = Quote(table);
        const std::string old = Quote("OLD_" + table);
        // Keys are copied as blobs so that texts the old column kept apart stay apart.
        script += "ALTER TABLE " + t + " RENAME TO " + old + ";CREATE TABLE IF NOT EXISTS " + t +
                  "(  KEY      STRING PRIMARY KEY UNIQUE,  DATA     TEXT  );INSERT OR REPLACE INTO " + t +
                  " SELECT CAST(coalesce(KEY,'') AS BLOB),DATA FROM " + old + ";DROP TABLE " + old + ";";
    }
    char version[64];
    std::snprintf(version, sizeof version, "PRAGMA user_version=%u;", kUserVersion);
    script += version;
    script += "END;VACUUM;";
    if (!ExecWithPragmaRows(script, &rc)) {
        // Never leave the half-done rebuild open: later writes would sit in it and be lost.
        if (m_db != nullptr && !sqlite3_get_autocommit(m_db)) {
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        }
        HandleSqlError(rc);
        return;
    }
    m_userVersion = kUserVersion;
    if (hadTransaction) {
        Begin();
    }
}

void FileSystemSQL::RefreshSize() {
    m_sizeStale = false;
    if (m_db == nullptr) return;
    // A kept statement instead of re-parsing "PRAGMA page_count;" after every write.
    if (m_pageCountStmt == nullptr &&
        sqlite3_prepare_v2(m_db, "PRAGMA page_count;", -1, &m_pageCountStmt, nullptr) != SQLITE_OK) {
        m_pageCountStmt = nullptr;
        return;
    }
    if (sqlite3_step(m_pageCountStmt) == SQLITE_ROW) {
        m_databaseSize = static_cast<uint64_t>(sqlite3_column_int64(m_pageCountStmt, 0)) * m_pageSize;
    }
    sqlite3_reset(m_pageCountStmt);
}

void FileSystemSQL::Write(StoreRequest& request) {
    if (m_db == nullptr) {
        request.error = kStoreFailed;
        return;
    }
    // Table mode: the table's kept statement, the data as text (NULL without data); cache
    // mode: the kept cache statement, the data as a blob (nothing bound without data).
    std::string table, key;
    sqlite3_stmt* stmt = nullptr;
    int rc = SQLITE_OK;
    if (m_tableMode) {
        SplitName(request.name, table, key);
        if (std::shared_ptr<TableCodec> codec = request.data.empty() ? nullptr : CodecFor(table)) {
            switch (codec->Seal(table, key, request.data)) {
                case TableCodec::Result::Done:
                    break;
                case TableCodec::Result::NotReady:
                    if (!CodecRefuses(codec)) return;  // served again once the codec is prepared
                    [[fallthrough]];
                case TableCodec::Result::Refused:
                    request.error = kStoreFailed;  // never written in any other form
                    return;
            }
        }
        stmt = WritableTable(request.name, table, key) ? TableWriteStatement(table) : nullptr;
        if (stmt != nullptr) {
            rc = BindKey(stmt, key, SQLITE_STATIC);
            if (rc == SQLITE_OK) {
                rc = request.data.empty()
                         ? sqlite3_bind_null(stmt, 2)
                         : sqlite3_bind_text(stmt, 2, reinterpret_cast<const char*>(request.data.data()),
                                             static_cast<int>(request.data.size()), SQLITE_STATIC);
            }
        }
    } else if (PrepareKept(&m_writeStmt, "INSERT OR REPLACE INTO cache(KEY,DATA) VALUES(?,?)")) {
        stmt = m_writeStmt;
        rc = BindKey(stmt, request.name, SQLITE_STATIC);
        if (rc == SQLITE_OK && !request.data.empty()) {
            rc = sqlite3_bind_blob(stmt, 2, request.data.data(), static_cast<int>(request.data.size()),
                                   SQLITE_STATIC);
        }
    }
    bool ok = false;
    if (stmt != nullptr) {
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            ok = rc == SQLITE_OK || rc == SQLITE_DONE;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (!ok) HandleSqlError(rc);
    }
    if (ok) {
        m_sizeStale = true;
    } else {
        request.error = kStoreFailed;
    }
}

bool FileSystemSQL::Read(StoreRequest& request) {
    if (m_db == nullptr) {
        request.error = kStoreFailed;
        return true;
    }
    if (!m_tableMode) {
        if (!PrepareKept(&m_readStmt, "SELECT DATA FROM cache WHERE KEY = ?")) {
            request.error = kStoreFailed;
            return true;
        }
        sqlite3_stmt* stmt = m_readStmt;
        int rc = BindKey(stmt, request.name);
        if (rc != SQLITE_OK) {
            sqlite3_reset(stmt);
            HandleSqlError(rc);
            request.error = kStoreFailed;
            return true;
        }
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            int size = sqlite3_column_bytes(stmt, 0);
            const void* blob = sqlite3_column_blob(stmt, 0);
            if (blob != nullptr) {
                request.data.assign(static_cast<const uint8_t*>(blob), static_cast<const uint8_t*>(blob) + size);
            } else {
                request.error = kStoreNothing;
            }
            sqlite3_reset(stmt);
        } else if (rc == SQLITE_DONE) {
            request.error = kStoreNothing;
            request.data = StoreBytes();
            sqlite3_reset(stmt);
        } else {
            sqlite3_reset(stmt);
            if (rc != SQLITE_OK) HandleSqlError(rc);
            request.error = kStoreFailed;
        }
        return true;
    }

    std::string table, key;
    SplitName(request.name, table, key);
    if (key != "*") {
        return false;  // only whole tables are read
    }
    if (m_knownTables.count(table) == 0) {
        request.error = kStoreNothing;
        return true;
    }
    std::string sql = "SELECT KEY,DATA FROM " + Quote(table) + ";";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        HandleSqlError(rc);
        request.error = kStoreNothing;
        return true;
    }
    // With a codec, rows are opened first and handed back only once all of them could be.
    const std::shared_ptr<TableCodec> codec = CodecFor(table);
    std::vector<StoreRequest> opened;
    std::vector<StoreRequest> reseals;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* data = sqlite3_column_text(stmt, 1);
        if (sqlite3_column_type(stmt, 0) == SQLITE_NULL || data == nullptr) {
            continue;
        }
        StoreRequest row = ReplyTo(request);
        row.name = ColumnKey(stmt);
        row.data.assign(data, data + std::strlen(reinterpret_cast<const char*>(data)));
        if (!codec) {
            HandBack(std::move(row));
            continue;
        }
        bool storedPlain = false;
        switch (codec->Open(table, row.name, row.data, storedPlain)) {
            case TableCodec::Result::Done:
                if (storedPlain) {
                    StoreRequest reseal;
                    reseal.kind = StoreRequestKind::Write;
                    reseal.name = table + "/" + row.name;
                    reseal.data = row.data;
                    reseals.push_back(std::move(reseal));
                }
                opened.push_back(std::move(row));
                break;
            case TableCodec::Result::NotReady:
                if (!CodecRefuses(codec)) {
                    sqlite3_finalize(stmt);
                    return false;  // read again once the codec is prepared
                }
                break;
            case TableCodec::Result::Refused:
                break;  // left out; the row stays in the file as it is
        }
    }
    for (StoreRequest& row : opened) {
        HandBack(std::move(row));
    }
    for (StoreRequest& reseal : reseals) {
        m_resealWrites.push_back(std::move(reseal));  // served next, before later requests
    }
    StoreRequest end = ReplyTo(request);
    end.name = "--end--";
    HandBack(std::move(end));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        HandleSqlError(rc);
        request.error = kStoreNothing;
        return true;
    }
    return false;
}

void FileSystemSQL::Delete(StoreRequest& request) {
    bool ok = false;
    if (m_db == nullptr) {
        request.error = kStoreFailed;
        return;
    }
    if (m_tableMode) {
        std::string table, key;
        if (WritableTable(request.name, table, key)) {
            std::string sql = "DELETE FROM " + Quote(table) + " WHERE KEY = ?;";
            sqlite3_stmt* stmt = nullptr;
            int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
            if (rc == SQLITE_OK) {
                rc = BindKey(stmt, key);
                if (rc == SQLITE_OK) {
                    rc = sqlite3_step(stmt);
                    ok = rc == SQLITE_OK || rc == SQLITE_DONE;
                }
            }
            sqlite3_finalize(stmt);
            if (!ok) HandleSqlError(rc);
        }
    } else if (PrepareKept(&m_deleteStmt, "DELETE FROM cache WHERE KEY = ?")) {
        int rc = BindKey(m_deleteStmt, request.name);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(m_deleteStmt);
            ok = rc == SQLITE_OK || rc == SQLITE_DONE;
        }
        sqlite3_reset(m_deleteStmt);
        sqlite3_clear_bindings(m_deleteStmt);
        if (!ok) HandleSqlError(rc);
    }
    if (!ok) {
        request.error = kStoreFailed;
    }
}

void FileSystemSQL::Clear(StoreRequest&) {
    CloseDatabase();
    const std::string path = GetDatabasePath();
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    m_knownTables.clear();
    OpenDatabase();
}

void FileSystemSQL::Begin() {
    if (m_inTransaction || m_db == nullptr || !PrepareKept(&m_beginStmt, "BEGIN")) return;
    int rc = sqlite3_step(m_beginStmt);
    sqlite3_reset(m_beginStmt);
    if (rc == SQLITE_DONE) {
        m_inTransaction = true;
    } else {
        HandleSqlError(rc);
    }
}

void FileSystemSQL::End() {
    if (!m_inTransaction || m_db == nullptr || !PrepareKept(&m_endStmt, "END")) return;
    int rc = sqlite3_step(m_endStmt);
    sqlite3_reset(m_endStmt);
    if (rc == SQLITE_DONE) {
        m_inTransaction = false;
    } else {
        HandleSqlError(rc);
    }
}

}  // namespace mrv
