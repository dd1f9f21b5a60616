// The record decode loop and its refusals.
#include "client/config/DefinitionType.h"

#include "core/log/Logger.h"

namespace mrv {

namespace {

// Kept per thread, so a refusal on one thread leaves another thread's error and count alone.
thread_local RecordDecodeError t_lastError;
thread_local uint64_t t_errorCount = 0;

const ArchiveStatus* Refused(const char* type, int32_t id, const char* reason, uint64_t offset)
{
    t_lastError.type = type;
    t_lastError.id = id;
    t_lastError.reason = reason;
    t_lastError.offset = offset;
    ++t_errorCount;
    Logger::Instance().Printf("Definition refused: %s", t_lastError.Text().c_str());
    return ArchiveStatus::Missing;
}

}  // namespace

const RecordDecodeError& LastDefinitionDecodeError() { return t_lastError; }
uint64_t DefinitionDecodeErrorCount() { return t_errorCount; }

const ArchiveStatus* DefinitionType::Decode(PacketT& buffer)
{
    // Set before the first byte is read, so a refused or Pending record also counts as read from a
    // file.
    m_fromFile = true;
    for (;;) {
        // Taken before the opcode byte is read, so the logged offset is that of the opcode itself,
        // not of its fields.
        const uint64_t at = buffer.position;
        if (buffer.Remaining() == 0) {
            return Refused(TypeName(), m_id, "record ends before opcode 0", at);
        }
        const int32_t opcode = buffer.ReadU8();
        if (opcode == 0) {
            return ArchiveStatus::Ready;
        }
        m_refusal = nullptr;
        const ArchiveStatus* status = DecodeOpcode(buffer, opcode);
        // Tested ahead of the failure flag: a Pending record is neither logged nor counted as
        // refused.
        if (status == ArchiveStatus::Pending) {
            return ArchiveStatus::Pending;
        }
        // Must not rely on the status, since DecodeParams answers Ready even when its list is cut
        // short.
        if (buffer.Failed()) {
            return Refused(TypeName(), m_id, "opcode fields run past the end", at);
        }
        if (status != ArchiveStatus::Ready) {
            return Refused(TypeName(), m_id, m_refusal != nullptr ? m_refusal : "opcode refused", at);
        }
    }
}

const ArchiveStatus* DefinitionType::DecodeParams(PacketT& buffer)
{
    // A cut list sets the failure flag, which the loop reports.
    (void)DecodeParamList(buffer, m_params);
    return ArchiveStatus::Ready;
}

const ArchiveStatus* DefinitionType::Refuse(const char* reason)
{
    // Only the pointer is kept, so the text must live until Decode logs it.
    m_refusal = reason;
    return ArchiveStatus::Missing;
}

}  // namespace mrv
