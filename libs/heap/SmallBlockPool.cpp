// Blocks of one size from one buffer: free list first, then the bit map, then overflow blocks.
#include "heap/SmallBlockPool.h"

#include <atomic>
#include <cstring>
#include <new>

#include "heap/HeapHooks.h"
#include "heap/TopAllocator.h"

namespace mrv {
namespace {

// Hands out equal-sized blocks from one buffer and takes them back, with a bit per block that is
// set while the block is in use. AllocBlock tries the free list; AllocBlockSlow then folds in the
// blocks queued by PushRemote, searches the bit map and last asks the top allocator. Releases by
// address pass through HandleFor, which tells buffer blocks from overflow blocks. The bit map,
// free list and live count are plain fields, so calls that touch them need one owner thread or the
// pool's mutex, which Free takes itself; PushRemote touches only the atomic list and its links.
constexpr const char* kSourcePath = "libs/heap/SmallBlockPool";

std::atomic<uint64_t> g_poolBufferBytes{0};

// The last word may stand for fewer than 32 blocks, and its surplus bits must not look free. With
// 40 blocks there are two words and 40 & 31 is 8, so word 1 gets the mask 0xFF; with 64 blocks
// both words keep the full mask.
uint32_t ValidBitsOfWord(uint64_t word, uint64_t wordCount, uint64_t blockCount) {
  if (word + 1 == wordCount && (blockCount & 31) != 0) {
    return (1u << (blockCount & 31)) - 1;
  }
  return 0xFFFFFFFFu;
}

}  // namespace

void SmallBlockPool::Init(uint64_t count, uint64_t blockSize, int32_t flags, uint64_t alignment) {
  // The zero test on count comes first because the last test divides by it; that test rejects a
  // product that would wrap 64 bits. Keeping count below kNoRemote means no block index can equal
  // the end mark of the remote list. Alignment 0 passes the power-of-two test.
  if (count == 0 || blockSize == 0 || count >= kNoRemote || (alignment & (alignment - 1)) != 0 ||
      blockSize > UINT64_MAX / count) {
    HeapReportFatal("count && blockSize", kSourcePath, __LINE__, 0, "Invalid small-block pool parameters");
  }
  m_live = 0;
  m_scanWord = 0;
  m_freeCount = 0;
  m_overflowSet = nullptr;
  m_overflowCount.store(0, std::memory_order_relaxed);
  m_remoteHead.store(kNoRemote, std::memory_order_relaxed);
  m_flags = flags;
  m_alignment = alignment;
  m_blockCount = count;
  m_blockSize = blockSize;

  uint64_t bytes = count * blockSize;
  m_bufferBytes = bytes;
  g_poolBufferBytes.fetch_add(bytes, std::memory_order_relaxed);
  if (alignment != 0) {
    m_rawBuffer = ::operator new[](bytes + alignment);
    uintptr_t raw = reinterpret_cast<uintptr_t>(m_rawBuffer);
    // Moves up to the next multiple even when raw is already aligned, so the shift is 1 to
    // alignment bytes and the extra space covers it. With alignment 64, raw 0x1010 and raw 0x1000
    // both give 0x1040.
    m_blocks = reinterpret_cast<uint8_t*>(alignment * (raw / alignment + 1));
  } else {
    m_rawBuffer = ::operator new[](bytes);
    m_blocks = static_cast<uint8_t*>(m_rawBuffer);
  }

  m_usedWordCount = count / 32 + ((count % 32) != 0 ? 1 : 0);
  m_usedBits = new uint32_t[m_usedWordCount];
  std::memset(m_usedBits, 0, m_usedWordCount * sizeof(uint32_t));

  // Left unfilled: m_freeCount is 0, so fresh blocks come from the bit map in ascending order and
  // a slot is read only after a release has written it.
  m_freeList = new uint32_t[count];

  // Lemire's exact division for offsets below 2^32 replaces a divide on every release.
  m_divisorMagic = (blockSize > 1 && bytes <= 0xFFFFFFFFull) ? UINT64_MAX / blockSize + 1 : 0;
  // Blocks of four bytes or more carry the link in their own first bytes, so only smaller ones
  // need this array.
  m_remoteLinks = blockSize < sizeof(uint32_t) ? new uint32_t[count] : nullptr;

  m_mutex = (flags & kPoolShared) != 0 ? new std::mutex() : nullptr;
}

BlockHandle SmallBlockPool::AllocBlockSlow() {
  // Blocks other threads gave back are folded in only when the free list runs dry.
  if (m_remoteHead.load(std::memory_order_relaxed) != kNoRemote) {
    DrainRemote();
    if (m_freeCount != 0) {
      return AllocBlock();
    }
  }
  // m_live counts buffer blocks only, including those pushed remotely but not yet drained.
  if (m_live < m_blockCount) {
    for (int pass = 0; pass < 2; ++pass) {
      for (uint64_t word = m_scanWord; word < m_usedWordCount; ++word) {
        // The free list is empty here, so a clear bit cannot also be waiting there as an index and
        // be handed out twice.
        uint32_t clear = ~m_usedBits[word] & ValidBitsOfWord(word, m_usedWordCount, m_blockCount);
        if (clear != 0) {
          uint32_t bit = static_cast<uint32_t>(__builtin_ctz(clear));
          m_usedBits[word] |= 1u << bit;
          m_scanWord = word;
          ++m_live;
          uint64_t index = word * 32 + bit;
          return BlockHandle{kBufferBlock, m_blocks + index * m_blockSize, index};
        }
      }
      // The second pass starts at word 0 and covers the words before the saved position.
      m_scanWord = 0;
    }
    HeapReportFatal("clear != 0", kSourcePath, __LINE__, 0, "Small-block pool bit map out of step with its count");
  }
  void* block = m_alignment == 0 ? TopAllocatorAlloc(m_blockSize) : TopAllocatorAllocAligned(m_blockSize, m_alignment);
  if (m_overflowSet == nullptr) {
    m_overflowSet = new std::unordered_set<void*>();
    m_overflowSet->max_load_factor(1.0f);
  }
  // Read before the insert: a pool of 100 blocks already holding two overflow blocks numbers the
  // next one 102.
  uint64_t heldBefore = m_overflowSet->size();
  m_overflowSet->insert(block);
  m_overflowCount.store(m_overflowSet->size(), std::memory_order_relaxed);
  return BlockHandle{kOverflowBlock, block, m_blockCount + heldBefore};
}

void SmallBlockPool::FreeBlockSlow(const BlockHandle& handle) {
  if (handle.kind == kOverflowBlock) {
    if (m_alignment == 0) {
      TopAllocatorFree(handle.pointer);
    } else {
      TopAllocatorFreeAligned(handle.pointer);
    }
    // The set is null after ForgetOverflow; the block has still been released above.
    if (m_overflowSet != nullptr) {
      m_overflowSet->erase(handle.pointer);
      m_overflowCount.store(m_overflowSet->size(), std::memory_order_relaxed);
    }
    return;
  }
  HeapReportFatal("handle.kind == kBufferBlock", kSourcePath, __LINE__, 0, "Release of a block the pool does not own");
}

void SmallBlockPool::ReportDoubleRelease() {
  HeapReportFatal("used bit set", kSourcePath, __LINE__, 0, "Small block released twice");
}

BlockHandle SmallBlockPool::HandleFor(void* pointer) const {
  // Unsigned subtraction makes an address below the buffer wrap to a huge offset, so one
  // comparison checks both ends. IndexOf rounds down: with 48-byte blocks, offset 100 gives block
  // 2.
  uintptr_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(m_blocks);
  if (offset < m_bufferBytes) {
    return BlockHandle{kBufferBlock, pointer, IndexOf(offset)};
  }
  if (HoldsOverflow(pointer)) {
    return BlockHandle{kOverflowBlock, pointer, m_blockCount};
  }
  return BlockHandle{};
}

bool SmallBlockPool::HoldsOverflow(void* pointer) const {
  return m_overflowSet != nullptr && m_overflowSet->count(pointer) != 0;
}

void SmallBlockPool::Free(void* pointer) {
  if (m_mutex != nullptr) {
    std::lock_guard<std::mutex> lock(*m_mutex);
    FreeBlock(HandleFor(pointer));
  } else {
    FreeBlock(HandleFor(pointer));
  }
}

void SmallBlockPool::StoreRemoteLink(uint32_t index, uint32_t next) {
  if (m_remoteLinks != nullptr) {
    m_remoteLinks[index] = next;
  } else {
    // Copied bytewise because a block need not be aligned for uint32_t; with 6-byte blocks, block
    // 1 starts at offset 6.
    std::memcpy(m_blocks + static_cast<uint64_t>(index) * m_blockSize, &next, sizeof next);
  }
}

uint32_t SmallBlockPool::LoadRemoteLink(uint32_t index) const {
  if (m_remoteLinks != nullptr) {
    return m_remoteLinks[index];
  }
  uint32_t next;
  std::memcpy(&next, m_blocks + static_cast<uint64_t>(index) * m_blockSize, sizeof next);
  return next;
}

void SmallBlockPool::PushRemote(void* pointer) {
  uintptr_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(m_blocks);
  uint32_t index = static_cast<uint32_t>(IndexOf(offset));
  uint32_t head = m_remoteHead.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads head, so the link is written again on each try. The release order
    // publishes it to the acquire in DrainRemote.
    StoreRemoteLink(index, head);
  } while (!m_remoteHead.compare_exchange_weak(head, index, std::memory_order_release, std::memory_order_relaxed));
}

void SmallBlockPool::DrainRemote() {
  // Taking the whole list at once leaves the pushers nothing to race with.
  uint32_t index = m_remoteHead.exchange(kNoRemote, std::memory_order_acquire);
  // The newest push comes first: pushes of 3, 5 and 9 are freed as 9, 5, 3.
  while (index != kNoRemote) {
    uint32_t next = LoadRemoteLink(index);
    FreeBlock(BlockHandle{kBufferBlock, m_blocks + static_cast<uint64_t>(index) * m_blockSize, index});
    index = next;
  }
}

void SmallBlockPool::ForgetOverflow() {
  delete m_overflowSet;
  m_overflowSet = nullptr;
  m_overflowCount.store(0, std::memory_order_relaxed);
}

void SmallBlockPool::Destroy() {
  if (m_overflowSet != nullptr) {
    for (void* block : *m_overflowSet) {
      if (m_alignment == 0) {
        TopAllocatorFree(block);
      } else {
        TopAllocatorFreeAligned(block);
      }
    }
  }
  ForgetOverflow();
  delete m_mutex;
  m_mutex = nullptr;
  delete[] m_freeList;
  m_freeList = nullptr;
  m_freeCount = 0;
  ::operator delete[](m_rawBuffer);
  m_rawBuffer = nullptr;
  m_blocks = nullptr;
  g_poolBufferBytes.fetch_sub(m_bufferBytes, std::memory_order_relaxed);
  m_bufferBytes = 0;
  delete[] m_usedBits;
  m_usedBits = nullptr;
  m_usedWordCount = 0;
  delete[] m_remoteLinks;
  m_remoteLinks = nullptr;
  m_live = 0;
  m_blockCount = 0;
  m_blockSize = 0;
  m_scanWord = 0;
  m_divisorMagic = 0;
  m_remoteHead.store(kNoRemote, std::memory_order_relaxed);
}

uint64_t SmallBlockPool::TotalBufferBytes() { return g_poolBufferBytes.load(std::memory_order_relaxed); }

void SmallBlockPool::TakeFrom(SmallBlockPool& other) {
  m_live = other.m_live;
  m_blockCount = other.m_blockCount;
  m_blockSize = other.m_blockSize;
  m_scanWord = other.m_scanWord;
  m_blocks = other.m_blocks;
  m_bufferBytes = other.m_bufferBytes;
  m_usedWordCount = other.m_usedWordCount;
  m_usedBits = other.m_usedBits;
  m_rawBuffer = other.m_rawBuffer;
  m_freeList = other.m_freeList;
  m_freeCount = other.m_freeCount;
  m_overflowSet = other.m_overflowSet;
  m_overflowCount.store(other.m_overflowCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
  m_mutex = other.m_mutex;
  m_flags = other.m_flags;
  m_alignment = other.m_alignment;
  m_divisorMagic = other.m_divisorMagic;
  m_remoteHead.store(other.m_remoteHead.exchange(kNoRemote, std::memory_order_acquire), std::memory_order_relaxed);
  m_remoteLinks = other.m_remoteLinks;
  // Resets other without running a destructor or freeing anything, since this pool now owns the
  // same pointers. The process-wide byte total stays unchanged.
  new (&other) SmallBlockPool();
}

}  // namespace mrv
