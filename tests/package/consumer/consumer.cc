// A player that knows the installed package only: it creates a context,
// queries it and destroys it, and exits 0 when each call answered as a new
// context does.

#include <orv_ipu_render.h>

#include <cstdint>
#include <cstdio>

namespace {

void FrameDone(void* /*userData*/, std::uint32_t /*srcPhys*/,
               std::int32_t /*value*/) {}

}  // namespace

int main() {
  using namespace OrvIpuRender;
  void* handle = AttachIpuRender(nullptr, reinterpret_cast<void*>(&FrameDone));
  if (handle == nullptr) {
    std::fprintf(stderr, "consumer: AttachIpuRender refused\n");
    return 1;
  }
  const int length = GetDisplayQueueLength(handle);
  const int noop = SendMessage(handle, MsgNoop, 0, 0);
  const int due = SendMessage(handle, MsgFrameDue, 0, 0);
  DetachIpuRender(handle, nullptr);
  if (length != 0 || noop != 0 || due != 0) {
    std::fprintf(stderr, "consumer: length %d, noop %d, due %d\n", length, noop,
                 due);
    return 1;
  }
  std::puts("consumer: ok");
  return 0;
}
