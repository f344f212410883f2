#pragma once

#include <QTimer>

#include <chrono>

namespace nimbral {

// Gives the C library's free memory back to the system now and then. The app runs for weeks
// in the tray, and what it allocates while it runs (readings, bridge answers, repaints) is
// freed again soon, but glibc keeps freed pages inside its heaps: only the topmost free part
// of a heap is ever returned on its own. A block laid where none lay before touches one more
// of those pages, so the resident size creeps up although nothing more is held. A trim now
// and then returns every whole free page of every heap.
//
// Lives on the main thread. Does nothing where the C library is not glibc.
class HeapTrim final {
public:
    static constexpr std::chrono::milliseconds kInterval{std::chrono::minutes(1)};

    explicit HeapTrim(std::chrono::milliseconds interval = kInterval);

    void start();

private:
    QTimer timer_;
};

} // namespace nimbral
