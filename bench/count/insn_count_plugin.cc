// A plugin for qemu's user-mode emulator that counts the guest instructions
// executed and prints the total when the program exits, as the line
// "instructions N" on qemu's log (enabled with "-d plugin"; "-D FILE" sends
// it to FILE). Built for the host, loaded with "-plugin libinsn_count.so".
//
// Each translated block adds its instruction count to one atomic counter
// when it runs, so that the count stays exact with several guest threads
// (GStreamer's); a call per block is slower than an inline add, which loses
// counts where two threads add at once. Debian's
// qemu ships no plugin header, so the few functions of the plugin interface
// used here are declared below; that interface is a stable C ABI, versioned
// by qemu_plugin_version.

#include <atomic>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

using qemu_plugin_id_t = std::uint64_t;
struct qemu_info_t;
struct qemu_plugin_tb;

enum qemu_plugin_cb_flags {
  QEMU_PLUGIN_CB_NO_REGS,
};

using qemu_plugin_vcpu_tb_trans_cb_t = void (*)(qemu_plugin_id_t id,
                                                qemu_plugin_tb* tb);
using qemu_plugin_udata_cb_t = void (*)(qemu_plugin_id_t id, void* userdata);
using qemu_plugin_vcpu_udata_cb_t = void (*)(unsigned int vcpu_index,
                                             void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                           qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(qemu_plugin_tb* tb,
                                          qemu_plugin_vcpu_udata_cb_t cb,
                                          qemu_plugin_cb_flags flags,
                                          void* userdata);
std::size_t qemu_plugin_tb_n_insns(const qemu_plugin_tb* tb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id,
                                    qemu_plugin_udata_cb_t cb, void* userdata);
void qemu_plugin_outs(const char* string);

// The interface version this plugin was written against.
__attribute__((visibility("default"))) extern const int qemu_plugin_version;
const int qemu_plugin_version = 1;

__attribute__((visibility("default"))) int qemu_plugin_install(
    qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv);

}  // extern "C"

namespace {

// Added to by every guest thread as its blocks run.
std::atomic<std::uint64_t> instructions{0};

void OnExecute(unsigned int, void* count) {
  // relaxed: a sum that nothing else depends on, read once at exit.
  instructions.fetch_add(reinterpret_cast<std::uintptr_t>(count),
                         std::memory_order_relaxed);
}

void OnTranslate(qemu_plugin_id_t, qemu_plugin_tb* tb) {
  qemu_plugin_register_vcpu_tb_exec_cb(
      tb, OnExecute, QEMU_PLUGIN_CB_NO_REGS,
      reinterpret_cast<void*>(
          static_cast<std::uintptr_t>(qemu_plugin_tb_n_insns(tb))));
}

void OnExit(qemu_plugin_id_t, void*) {
  char line[64];
  std::snprintf(line, sizeof line, "instructions %" PRIu64 "\n",
                instructions.load(std::memory_order_relaxed));
  qemu_plugin_outs(line);
}

}  // namespace

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t*, int argc,
                        char**) {
  if (argc != 0) return -1;
  qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslate);
  qemu_plugin_register_atexit_cb(id, OnExit, nullptr);
  return 0;
}
