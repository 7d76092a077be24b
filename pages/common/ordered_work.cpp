#include "pages/common/ordered_work.h"

namespace pages {

unsigned DiskWorkThreads()
{
    // Threads that wait on the disk cost no processor meanwhile; a disk's
    // queue (and a flush on ext4) is kept busy by about 16 requests: 8 made
    // Change Tags on ext4 a sixth slower, 32 no faster (docs/PERFORMANCE.md).
    return 16;
}

OrderedWorkOptions ScanReadOptions()
{
    const unsigned threads = DiskWorkThreads();
    return {threads, std::size_t{threads} * 4};
}

} // namespace pages
