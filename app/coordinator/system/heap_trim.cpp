#include "app/coordinator/system/heap_trim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nimbral {
namespace {

void trim() {
#if defined(__GLIBC__)
    // Walks every heap, the threads' too, and returns each whole free page it finds.
    malloc_trim(0);
#endif
}

} // namespace

HeapTrim::HeapTrim(std::chrono::milliseconds interval) {
    timer_.setInterval(interval);
    // A trim a few seconds late costs nothing; the timer joins the others' wake-ups.
    timer_.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &trim);
}

void HeapTrim::start() {
    timer_.start();
}

} // namespace nimbral
