#include "app/coordinator/system/heap_trim.h"

#include <QTest>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace nimbral {
namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// Blocks of the size a heap hands out (under the mmap threshold), filled so that each page is
// resident, then freed with a block after them still held: the heap cannot give their pages
// back by shrinking, only a trim can.
class FreedBlocks {
public:
    static constexpr std::size_t kCount = 256;
    static constexpr std::size_t kSize = 16 * 1024;

    void allocate() {
        for (std::size_t i = 0; i < kCount; ++i) {
            void* block = std::malloc(kSize);
            std::memset(block, 0x5a, kSize);
            blocks_.push_back(static_cast<char*>(block));
        }
        // The last one taken is held: the ones before it are below it in the heap.
        pin_ = blocks_.back();
        blocks_.pop_back();
        for (char* block : blocks_) {
            std::free(block);
        }
    }

    ~FreedBlocks() { std::free(pin_); }

    // How many whole pages inside the freed blocks are resident, of how many.
    std::pair<std::size_t, std::size_t> residentPages() const {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        std::size_t resident = 0;
        std::size_t pages = 0;
        for (char* block : blocks_) {
            const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
            const auto end = (reinterpret_cast<std::uintptr_t>(block) + kSize) / page * page;
            if (end <= begin) {
                continue;
            }
            std::vector<unsigned char> status((end - begin) / page);
            if (mincore(reinterpret_cast<void*>(begin), end - begin, status.data()) != 0) {
                continue;
            }
            for (unsigned char one : status) {
                ++pages;
                resident += one & 1;
            }
        }
        return {resident, pages};
    }

private:
    std::vector<char*> blocks_;
    void* pin_ = nullptr;
};

// Freed pages inside the heaps are returned once the trim's interval has passed, whether the
// main thread freed them or another thread, whose blocks come from a heap of its own.
TEST(HeapTrimTest, ReturnsFreedPagesInsideTheHeapsOnItsInterval) {
    struct Case {
        const char* name;
        bool workerThread;
    };
    for (const Case& c : {Case{"main thread", false}, Case{"worker thread", true}}) {
        SCOPED_TRACE(c.name);
        FreedBlocks blocks;
        if (c.workerThread) {
            std::thread([&] { blocks.allocate(); }).join();
        } else {
            blocks.allocate();
        }
        const auto [residentBefore, pages] = blocks.residentPages();
        ASSERT_GT(pages, FreedBlocks::kCount * 2) << "the freed blocks are no longer mapped";
        // Freeing alone keeps the pages: this is what makes a long-running process creep.
        ASSERT_GT(residentBefore, pages * 9 / 10);

        HeapTrim heapTrim(std::chrono::milliseconds(200));
        heapTrim.start();
        // A few pages may be taken again by what the event loop allocates meanwhile.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return blocks.residentPages().first < pages / 10; }, 20000))
            << blocks.residentPages().first << " of " << pages << " pages still resident";
    }
}

#endif

} // namespace
} // namespace nimbral
