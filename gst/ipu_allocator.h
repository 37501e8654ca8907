// GstOrvIpuAllocator: GstMemory in the IPU's contiguous memory, taken with
// the IPU library's allocate command and given back with its free command.
//
// The memory is physical: the allocator implements GstPhysMemoryAllocator,
// so gst_phys_memory_get_phys_addr gives the device address of a memory's
// block, to which, as with a mapping, the memory's own offset is added to
// reach its first byte. Shared sub-memories keep their parent's block alive
// and never free it.
//
// A copy of a writable memory is a read-only view of the same block (see
// Copy in the source for why); a copy of a read-only one copies the pixels,
// into system memory when the IPU has none left. An allocation the IPU
// library refuses returns null, said on the debug category
// `orvipuallocator`.
//
// Thread-safety: as every GstAllocator, from any thread.

#ifndef ORV_GST_IPU_ALLOCATOR_H_
#define ORV_GST_IPU_ALLOCATOR_H_

#include <gst/allocators/allocators.h>
#include <gst/gst.h>

#include <cstdint>

G_BEGIN_DECLS

#define GST_TYPE_ORV_IPU_ALLOCATOR (gst_orv_ipu_allocator_get_type())
G_DECLARE_FINAL_TYPE(GstOrvIpuAllocator, gst_orv_ipu_allocator, GST,
                     ORV_IPU_ALLOCATOR, GstAllocator)

G_END_DECLS

// The name under which the allocator is registered (gst_allocator_find).
constexpr const char* OrvIpuMemoryType = "OrvIpuMemory";

// Registers the process's one IPU allocator once; later calls do nothing.
void OrvIpuAllocatorRegister();

// The registered IPU allocator, with a new reference.
GstAllocator* OrvIpuAllocatorGet();

// Bytes of IPU memory that the allocator's blocks hold, process-wide.
std::uint64_t OrvIpuBytesHeld();

// Whether `memory` is the allocator's.
bool OrvIpuIsIpuMemory(GstMemory* memory);

// Device address of the first byte of `memory`, which must be physical
// memory; 0 when it lies beyond the IPU's 32-bit addresses.
std::uint32_t OrvIpuPhysicalAddress(GstMemory* memory);

#endif  // ORV_GST_IPU_ALLOCATOR_H_
