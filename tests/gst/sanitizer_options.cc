// The GStreamer test programs under the address sanitizer record the whole
// stack of every allocation. GLib and GStreamer are built without frame
// pointers, so the fast unwinder stops at g_malloc, and what GLib keeps
// for the life of the process by design (the quark table's replaced
// arrays, see cmake/sanitizers/lsan.supp) could not be told from a leak of the
// element's. Without the sanitizer nothing calls this.

extern "C" __attribute__((visibility("default"))) const char*
__asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
