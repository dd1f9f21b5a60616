// A pool of equal-sized blocks in one preallocated buffer, with a used-block bit map and a free
// list; a full buffer hands out overflow blocks from the allocator stack instead of failing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace mrv {

enum BlockKind : int32_t {
  kNoBlock = 0,
  kBufferBlock = 1,
  kOverflowBlock = 2,
};

// What a pool hands out and takes back.
struct BlockHandle {
  int32_t kind = kNoBlock;
  void* pointer = nullptr;
  // Block number in the buffer; for an overflow block, blockCount plus the overflow blocks the
  // pool held before it.
  uint64_t index = 0;
};

enum SmallBlockPoolFlags : int32_t {
  kPoolPrivate = 1,
  kPoolShared = 4,
  kPoolNoEffect = 8,
};

class SmallBlockPool {
 public:
  constexpr SmallBlockPool() = default;
  SmallBlockPool(const SmallBlockPool&) = delete;
  SmallBlockPool& operator=(const SmallBlockPool&) = delete;

  // Prepares count blocks of blockSize bytes; alignment 0 means the buffer's own alignment.
  void Init(uint64_t count, uint64_t blockSize, int32_t flags, uint64_t alignment);
  // Never fails: a full buffer returns an overflow block.
  BlockHandle AllocBlock() {
    if (m_freeCount != 0) [[likely]] {
      return TakeFreeBlock();
    }
    return AllocBlockSlow();
  }
  bool HasFreeBlock() const { return m_freeCount != 0; }
  // The first handle of the free list; the last one moves into its place.
  BlockHandle TakeFreeBlock() {
    uint32_t index = m_freeList[0];
    m_freeList[0] = m_freeList[--m_freeCount];
    m_usedBits[index >> 5] |= 1u << (index & 31);
    ++m_live;
    return BlockHandle{kBufferBlock, m_blocks + static_cast<uint64_t>(index) * m_blockSize, index};
  }
  void FreeBlock(const BlockHandle& handle) {
    if (handle.kind == kBufferBlock && handle.index < m_blockCount) [[likely]] {
      FreeBufferBlock(static_cast<uint32_t>(handle.index));
    } else {
      FreeBlockSlow(handle);
    }
  }
  // Takes back buffer block index of this pool, on the owner thread (or under the mutex).
  void FreeBufferBlock(uint32_t index) {
    uint32_t bit = 1u << (index & 31);
    uint32_t& word = m_usedBits[index >> 5];
    // A second release would put the block twice on the free list and hand it out twice.
    if ((word & bit) == 0) [[unlikely]] {
      ReportDoubleRelease();
    }
    word &= ~bit;
    m_freeList[m_freeCount++] = index;
    --m_live;
  }
  // Derives the handle from the address; holds the pool's mutex for a shared pool.
  void Free(void* pointer);
  // Releases everything the pool holds; blocks still handed out are not reported.
  void Destroy();

  // The handle of an address of this pool (kind 0 when it is neither in the buffer nor an
  // overflow block). Takes no lock.
  BlockHandle HandleFor(void* pointer) const;
  // The block number of an address inside the buffer.
  uint64_t IndexOf(uintptr_t offset) const {
    if (m_divisorMagic != 0) {
      return static_cast<uint64_t>((static_cast<unsigned __int128>(m_divisorMagic) * offset) >> 64);
    }
    return offset / m_blockSize;
  }
  bool InBuffer(const void* pointer) const {
    return reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(m_blocks) < m_bufferBytes;
  }
  // Takes no lock.
  bool HoldsOverflow(void* pointer) const;
  bool HasOverflow() const { return m_overflowCount.load(std::memory_order_relaxed) != 0; }

  // Returns a buffer block from a thread other than the pool's owner: it is linked into a
  // lock-free list that the owner folds into its free list on a later AllocBlock.
  void PushRemote(void* pointer);
  void DrainRemote();

  // Stops tracking overflow blocks without releasing them: they are plain allocator blocks and
  // their holders release them through the allocator stack.
  void ForgetOverflow();
  // Moves every field of other into this empty pool; other is left empty.
  void TakeFrom(SmallBlockPool& other);

  std::mutex* Mutex() const { return m_mutex; }
  bool IsShared() const { return (m_flags & kPoolShared) != 0; }
  uint64_t Live() const { return m_live; }
  uint64_t BlockCount() const { return m_blockCount; }
  uint64_t BlockSize() const { return m_blockSize; }
  uint64_t Alignment() const { return m_alignment; }
  int32_t Flags() const { return m_flags; }
  void* Blocks() const { return m_blocks; }
  uint64_t UsedWordCount() const { return m_usedWordCount; }
  uint32_t UsedWord(uint64_t word) const { return m_usedBits[word]; }
  uint64_t FreeListSize() const { return m_freeCount; }
  uint64_t OverflowCount() const { return m_overflowCount.load(std::memory_order_relaxed); }
  bool IsInitialised() const { return m_blockSize != 0; }
  uint64_t BufferBytes() const { return m_bufferBytes; }
  // The buffers of every initialised pool of the process, in bytes.
  static uint64_t TotalBufferBytes();

 private:
  static constexpr uint32_t kNoRemote = 0xFFFFFFFFu;

  BlockHandle AllocBlockSlow();
  void FreeBlockSlow(const BlockHandle& handle);
  [[noreturn]] static void ReportDoubleRelease();
  void StoreRemoteLink(uint32_t index, uint32_t next);
  uint32_t LoadRemoteLink(uint32_t index) const;

  uint64_t m_live = 0;
  uint64_t m_blockCount = 0;
  uint64_t m_blockSize = 0;
  uint64_t m_scanWord = 0;
  uint8_t* m_blocks = nullptr;
  uint64_t m_bufferBytes = 0;
  uint64_t m_usedWordCount = 0;
  uint32_t* m_usedBits = nullptr;
  void* m_rawBuffer = nullptr;
  // Indices of returned buffer blocks, reused before the bit map is searched; room for every
  // block, so it never grows.
  uint32_t* m_freeList = nullptr;
  uint64_t m_freeCount = 0;
  std::unordered_set<void*>* m_overflowSet = nullptr;
  std::atomic<uint64_t> m_overflowCount{0};
  std::mutex* m_mutex = nullptr;
  int32_t m_flags = 0;
  uint64_t m_alignment = 0;
  // Multiplier for exact division by the block size of 32-bit offsets; 0 uses a plain divide.
  uint64_t m_divisorMagic = 0;
  std::atomic<uint32_t> m_remoteHead{kNoRemote};
  // Links of the remote list for blocks too small to hold one.
  uint32_t* m_remoteLinks = nullptr;
};

}  // namespace mrv
