#include "ipu_allocator.h"

#include <atomic>
#include <cstring>
#include <new>

#include "orv_ipu/ipu_lib.h"

GST_DEBUG_CATEGORY_STATIC(orv_ipu_allocator_debug);
GST_DEBUG_CATEGORY_STATIC(GST_CAT_PERFORMANCE);
#define GST_CAT_DEFAULT orv_ipu_allocator_debug

namespace {

// Bytes of the IPU's memory that the allocator's blocks hold, for the
// reports of a refused allocation. relaxed: a figure alone, read for
// messages only.
std::atomic<std::uint64_t> bytesHeld{0};

// One block of IPU memory. A shared sub-memory copies its parent's
// descriptor and holds the parent, which alone frees the block; a copy
// (see Copy) holds its original in `original` instead.
struct OrvIpuMemory {
  GstMemory memory;
  IpuMemDesc desc;
  GstMemory* original;
};

OrvIpuMemory* AsIpuMemory(GstMemory* memory) {
  return reinterpret_cast<OrvIpuMemory*>(memory);
}

GstMemory* NewMemory(GstAllocator* allocator, GstMemory* parent,
                     GstMemoryFlags flags, const IpuMemDesc& desc,
                     gsize maxSize, gsize align, gsize offset, gsize size) {
  auto* memory = g_new0(OrvIpuMemory, 1);
  memory->desc = desc;
  // gst_memory_init takes its own references to the allocator and the parent; the latter keeps a
  // shared block allocated until its last share is gone.
  gst_memory_init(&memory->memory,
                  static_cast<GstMemoryFlags>(
                      flags | GST_MEMORY_FLAG_PHYSICALLY_CONTIGUOUS),
                  allocator, parent, maxSize, align, offset, size);
  return &memory->memory;
}

GstMemory* Alloc(GstAllocator* allocator, gsize size,
                 GstAllocationParams* params) {
  const gsize maxSize = params->prefix + size + params->padding;
  // The library's blocks start on pages, which covers every alignment a
  // caller may ask for below a page.
  if (maxSize == 0 || maxSize > G_MAXINT32) return nullptr;
  IpuMemDesc desc{0, 0, static_cast<std::int32_t>(maxSize), nullptr};
  if (vek_ipu_lib_task_control(IpuCommandAllocate, &desc, nullptr) < 0) {
    GST_DEBUG("the IPU library refused %" G_GSIZE_FORMAT
              " bytes, with %" G_GUINT64_FORMAT " bytes held",
              maxSize, OrvIpuBytesHeld());
    return nullptr;
  }
  bytesHeld.fetch_add(maxSize, std::memory_order_relaxed);
  auto* pixels = static_cast<std::uint8_t*>(desc.pixels);
  if ((params->flags & GST_MEMORY_FLAG_ZERO_PREFIXED) && params->prefix != 0) {
    std::memset(pixels, 0, params->prefix);
  }
  if ((params->flags & GST_MEMORY_FLAG_ZERO_PADDED) && params->padding != 0) {
    std::memset(pixels + params->prefix + size, 0, params->padding);
  }
  return NewMemory(allocator, nullptr, params->flags, desc, maxSize,
                   params->align, params->prefix, size);
}

void Free(GstAllocator*, GstMemory* memory) {
  OrvIpuMemory* ipu = AsIpuMemory(memory);
  if (ipu->original != nullptr) {
    gst_memory_unref(ipu->original);
  } else if (memory->parent == nullptr) {
    bytesHeld.fetch_sub(memory->maxsize, std::memory_order_relaxed);
    vek_ipu_lib_task_control(IpuCommandFree, &ipu->desc, nullptr);
  }
  g_free(ipu);
}

// The CPU sees the memory through the library's mapping. On a board whose
// mapping is cached, this and the unmap below are where the cache is
// cleaned and invalidated around the device's accesses.
gpointer Map(GstMemory* memory, gsize, GstMapFlags) {
  // The start of the block, without the memory's offset: gst_memory_map adds that itself, and
  // adding it here would count it twice.
  return AsIpuMemory(memory)->desc.pixels;
}

void Unmap(GstMemory*) {}

GstMemory* Share(GstMemory* memory, gssize offset, gssize size) {
  // A share of a share hangs from the root memory, so parents never nest.
  GstMemory* parent = memory->parent != nullptr ? memory->parent : memory;
  // -1 means the rest: from a memory of 1000 bytes, offset 100 leaves 900. The offset counts from
  // the memory being shared, so if that one starts at 16 in the block, the new one starts at 116.
  if (size == -1) size = static_cast<gssize>(memory->size) - offset;
  return NewMemory(
      memory->allocator, parent,
      static_cast<GstMemoryFlags>(GST_MINI_OBJECT_FLAGS(parent) |
                                  GST_MINI_OBJECT_FLAG_LOCK_READONLY),
      AsIpuMemory(memory)->desc, memory->maxsize, memory->align,
      memory->offset + static_cast<gsize>(offset), static_cast<gsize>(size));
}

// A copy of a block. GStreamer copies a memory to make a buffer writable
// when someone else keeps the memory mapped for writing, so that it can be
// neither shared nor locked by a sub-memory: a decoder does so with every
// frame that it still holds as a reference when it passes it on. A decoder
// never writes a frame again once it is decoded, so that copy reads the same
// block, read-only, holding its original by a plain reference; the pool
// (ipu_buffer_pool.cc) does not reuse a buffer whose memory is held so.
// Whoever maps the copy for writing gets one of its own
// (gst_memory_make_mapped copies a read-only memory). Every other copy, of
// a memory that no one maps for writing or of a read-only one, copies the
// pixels: into new IPU memory, or into system memory where the IPU has none
// left.
GstMemory* Copy(GstMemory* memory, gssize offset, gssize size) {
  if (size == -1) size = static_cast<gssize>(memory->size) - offset;
  if (!GST_MEMORY_IS_READONLY(memory) &&
      !gst_memory_lock(memory, GST_LOCK_FLAG_EXCLUSIVE)) {
    GstMemory* view = NewMemory(
        memory->allocator, nullptr,
        static_cast<GstMemoryFlags>(GST_MINI_OBJECT_FLAGS(memory) |
                                    GST_MINI_OBJECT_FLAG_LOCK_READONLY),
        AsIpuMemory(memory)->desc, memory->maxsize, memory->align,
        memory->offset + static_cast<gsize>(offset), static_cast<gsize>(size));
    AsIpuMemory(view)->original = gst_memory_ref(memory);
    return view;
  }
  if (!GST_MEMORY_IS_READONLY(memory)) {
    gst_memory_unlock(memory, GST_LOCK_FLAG_EXCLUSIVE);
  }
  GstMapInfo from;
  if (size < 0 || !gst_memory_map(memory, &from, GST_MAP_READ)) return nullptr;
  GstAllocationParams params;
  gst_allocation_params_init(&params);
  GstMemory* copy =
      gst_allocator_alloc(memory->allocator, static_cast<gsize>(size), &params);
  if (copy == nullptr) {
    GST_DEBUG("a writable copy of %" G_GSSIZE_FORMAT
              " bytes goes into system memory",
              size);
    copy = gst_allocator_alloc(nullptr, static_cast<gsize>(size), &params);
  }
  GstMapInfo to;
  if (copy == nullptr || !gst_memory_map(copy, &to, GST_MAP_WRITE)) {
    gst_memory_unmap(memory, &from);
    if (copy != nullptr) gst_memory_unref(copy);
    return nullptr;
  }
  GST_CAT_DEBUG(GST_CAT_PERFORMANCE, "memcpy %" G_GSSIZE_FORMAT " bytes", size);
  std::memcpy(to.data, from.data + offset, static_cast<std::size_t>(size));
  gst_memory_unmap(copy, &to);
  gst_memory_unmap(memory, &from);
  return copy;
}

guintptr PhysicalAddress(GstPhysMemoryAllocator*, GstMemory* memory) {
  return AsIpuMemory(memory)->desc.physAddr;
}

void InitPhysInterface(gpointer iface, gpointer) {
  static_cast<GstPhysMemoryAllocatorInterface*>(iface)->get_phys_addr =
      PhysicalAddress;
}

}  // namespace

struct _GstOrvIpuAllocator {
  GstAllocator parent;
};

G_DEFINE_TYPE_WITH_CODE(GstOrvIpuAllocator, gst_orv_ipu_allocator,
                        GST_TYPE_ALLOCATOR,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_PHYS_MEMORY_ALLOCATOR,
                                              InitPhysInterface))

static void gst_orv_ipu_allocator_class_init(GstOrvIpuAllocatorClass* klass) {
  GST_DEBUG_CATEGORY_INIT(orv_ipu_allocator_debug, "orvipuallocator", 0,
                          "IPU memory of the orvipu plugin");
  GST_DEBUG_CATEGORY_GET(GST_CAT_PERFORMANCE, "GST_PERFORMANCE");
  GstAllocatorClass* allocatorClass = GST_ALLOCATOR_CLASS(klass);
  allocatorClass->alloc = Alloc;
  allocatorClass->free = Free;
}

static void gst_orv_ipu_allocator_init(GstOrvIpuAllocator* self) {
  GstAllocator* allocator = GST_ALLOCATOR(self);
  allocator->mem_type = OrvIpuMemoryType;
  allocator->mem_map = Map;
  allocator->mem_unmap = Unmap;
  allocator->mem_share = Share;
  allocator->mem_copy = Copy;
  // One allocator lives as long as the process's registry.
  GST_OBJECT_FLAG_SET(self, GST_OBJECT_FLAG_MAY_BE_LEAKED);
}

void OrvIpuAllocatorRegister() {
  static gsize registered = 0;
  // Other threads arriving here block until g_once_init_leave, so each caller returns with the
  // allocator already registered.
  if (g_once_init_enter(&registered)) {
    auto* allocator = static_cast<GstAllocator*>(
        g_object_new(GST_TYPE_ORV_IPU_ALLOCATOR, nullptr));
    // Turns the floating reference into an owned one, which gst_allocator_register takes over;
    // hence no unref here.
    gst_object_ref_sink(allocator);
    gst_allocator_register(OrvIpuMemoryType, allocator);
    g_once_init_leave(&registered, 1);
  }
}

GstAllocator* OrvIpuAllocatorGet() {
  OrvIpuAllocatorRegister();
  return gst_allocator_find(OrvIpuMemoryType);
}

std::uint64_t OrvIpuBytesHeld() {
  return bytesHeld.load(std::memory_order_relaxed);
}

bool OrvIpuIsIpuMemory(GstMemory* memory) {
  return gst_memory_is_type(memory, OrvIpuMemoryType);
}

std::uint32_t OrvIpuPhysicalAddress(GstMemory* memory) {
  const guint64 block = gst_phys_memory_get_phys_addr(memory);
  if (block == 0) return 0;
  // Added in 64 bits so that the limit check sees the carry: block 0xFFFFF000 with offset 0x2000
  // gives 0x100001000 and so 0, where 32 bits would wrap to 0x1000.
  const guint64 address = block + memory->offset;
  return address > G_MAXUINT32 ? 0 : static_cast<std::uint32_t>(address);
}
