#include "platform/stack_trace.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <glib.h>
#include <link.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lorvane {
namespace {

constexpr int kMostFrames = 128;

struct Frame {
  std::string file;
  int line = 0;
  std::string function;
};

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                        &std::free);
  return status == 0 && demangled ? demangled.get() : name;
}

// The executable's code segments in this process, learned once: the first
// object the dynamic linker lists is the executable itself.
struct ExecutableImage {
  std::uintptr_t bias = 0;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> code;

  bool contains(std::uintptr_t pc) const {
    for (const auto& [start, end] : code) {
      if (pc >= start && pc < end) return true;
    }
    return false;
  }
};

// Never destroyed either, for the same reason as the debug information below:
// a naming job still running on a worker when the process ends reads it.
const ExecutableImage& executableImage() {
  static const ExecutableImage* image = [] {
    auto* found = new ExecutableImage();
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
          auto& image = *static_cast<ExecutableImage*>(data);
          image.bias = info->dlpi_addr;
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& segment = info->dlpi_phdr[i];
            if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
            const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            image.code.emplace_back(start, start + segment.p_memsz);
          }
          return 1;  // the executable only
        },
        found);
    return found;
  }();
  return *image;
}

// The executable's debug information, opened at the first trace and kept.
// libdw's handles are not safe to share between threads: one at a time.
class ExecutableDebugInfo {
 public:
  // Never destroyed: a naming job still queued on a worker when the process
  // ends may use it after the statics are gone.
  static ExecutableDebugInfo& instance() {
    static auto* info = new ExecutableDebugInfo();
    return *info;
  }

  // The frames at `pc` (an address inside a call instruction), the
  // innermost inlined call first.
  std::vector<Frame> framesAt(Dwarf_Addr pc) {
    std::lock_guard<std::mutex> lock(mutex_);
    open();
    if (!module_) return {Frame{}};
    releaseLater();
    Frame innermost;
    if (Dwfl_Line* line = dwfl_module_getsrc(module_, pc)) {
      int number = 0;
      if (const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr)) {
        innermost.file = file;
        innermost.line = number;
      }
    }
    std::vector<Frame> frames;
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = dwfl_module_addrdie(module_, pc, &bias);
    Dwarf_Die* scopes = nullptr;
    int count = unit ? dwarf_getscopes(unit, pc - bias, &scopes) : 0;
    if (count > 0) {
      // The scopes found by address may come from the abstract tree of an
      // inlined function; the chain of the concrete one, from the innermost
      // scope out, names every call that was inlined on the way.
      Dwarf_Die innermostScope;
      Dwarf_Addr debugBias = 0;
      const bool found =
          dwarf_offdie(dwfl_module_getdwarf(module_, &debugBias), dwarf_dieoffset(&scopes[0]), &innermostScope);
      std::free(scopes);
      scopes = nullptr;
      count = found ? dwarf_getscopes_die(&innermostScope, &scopes) : 0;
    }
    Frame current = innermost;
    for (int i = 0; i < count; ++i) {
      const int tag = dwarf_tag(&scopes[i]);
      if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine) continue;
      current.function = functionName(&scopes[i]);
      frames.push_back(current);
      if (tag == DW_TAG_subprogram) break;
      // The next frame out is where this inlined call was written.
      current = callSite(unit, &scopes[i]);
    }
    std::free(scopes);
    // Code without debug information (the start files) is named by no
    // function: reading the symbol table for it would cost megabytes.
    if (frames.empty()) frames.push_back(innermost);
    return frames;
  }

 private:
  ExecutableDebugInfo() = default;

  // Opens the executable's debug information unless it is open.
  void open() {
    if (module_) return;
    static const Dwfl_Callbacks callbacks = {
        .find_elf = nullptr,
        .find_debuginfo = dwfl_standard_find_debuginfo,
        .section_address = dwfl_offline_section_address,
        .debuginfo_path = nullptr,
    };
    dwfl_.reset(dwfl_begin(&callbacks));
    if (!dwfl_) return;
    dwfl_report_begin(dwfl_.get());
    module_ = dwfl_report_elf(dwfl_.get(), "executable", "/proc/self/exe", -1, executableImage().bias, false);
    dwfl_report_end(dwfl_.get(), nullptr, nullptr);
  }

  // What was read of the debug information (megabytes of a debug build) is
  // let go once no trace has been taken for a while: traces come rarely,
  // and then often in bursts. The timer runs on the main loop, whichever
  // thread took the trace. It counts milliseconds: a whole-second timer may
  // fire a little early, find the last trace not old enough and wait a whole
  // period more, keeping the megabytes twice as long as meant.
  void releaseLater() {
    lastUse_ = g_get_monotonic_time();
    if (releaseScheduled_) return;
    releaseScheduled_ = true;
    g_timeout_add(kKeepMs, &ExecutableDebugInfo::releaseIfIdle, this);
  }

  static gboolean releaseIfIdle(gpointer data) {
    auto* self = static_cast<ExecutableDebugInfo*>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    const gint64 idleMs = (g_get_monotonic_time() - self->lastUse_) / 1000;
    if (idleMs < gint64{kKeepMs}) {
      g_timeout_add(kKeepMs - static_cast<guint>(idleMs), &ExecutableDebugInfo::releaseIfIdle, self);
      return G_SOURCE_REMOVE;
    }
    self->module_ = nullptr;
    self->dwfl_.reset();
    self->releaseScheduled_ = false;
    // What the reader allocated went back to the allocator; hand the pages
    // that are now free on to the system as well.
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }

  static std::string functionName(Dwarf_Die* die) {
    Dwarf_Attribute attribute;
    const char* linkage = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_linkage_name, &attribute));
    if (!linkage) linkage = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_MIPS_linkage_name, &attribute));
    if (linkage) return demangle(linkage);
    const char* name = dwarf_diename(die);
    return name ? name : "";
  }

  static Frame callSite(Dwarf_Die* unit, Dwarf_Die* inlined) {
    Frame site;
    Dwarf_Attribute attribute;
    Dwarf_Word value = 0;
    if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_line, &attribute), &value) == 0) {
      site.line = static_cast<int>(value);
    }
    Dwarf_Files* files = nullptr;
    std::size_t fileCount = 0;
    if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_file, &attribute), &value) == 0 &&
        dwarf_getsrcfiles(unit, &files, &fileCount) == 0 && value < fileCount) {
      if (const char* file = dwarf_filesrc(files, value, nullptr, nullptr)) site.file = file;
    }
    return site;
  }

  struct DwflEnd {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
  };
  static constexpr guint kKeepMs = 3000;
  std::mutex mutex_;
  std::unique_ptr<Dwfl, DwflEnd> dwfl_;
  Dwfl_Module* module_ = nullptr;
  gint64 lastUse_ = 0;
  bool releaseScheduled_ = false;
};

std::string frameLine(std::size_t number, const Frame& frame) {
  const std::string location = frame.file.empty() ? "<unknown>" : frame.file + ":" + std::to_string(frame.line);
  return "#" + std::to_string(number) + " " + location + " " + (frame.function.empty() ? "??" : frame.function);
}

// The stack from the frame that returns to `caller` outwards.
CapturedStack captureFrom(void* caller) {
  void* returns[kMostFrames];
  const int count = backtrace(returns, kMostFrames);
  // The addresses before the caller's are this file's own, and under a
  // sanitizer also its interceptor's.
  int first = 1;
  for (int i = 0; i < count; ++i) {
    if (returns[i] == caller) {
      first = i;
      break;
    }
  }
  CapturedStack stack;
  if (first < count) stack.returns.assign(returns + first, returns + count);
  return stack;
}

}  // namespace

__attribute__((noinline)) CapturedStack captureStack() { return captureFrom(__builtin_return_address(0)); }

std::string describeStack(const CapturedStack& stack) {
  const ExecutableImage& image = executableImage();
  std::vector<Frame> frames;
  for (void* address : stack.returns) {
    const auto pc = reinterpret_cast<std::uintptr_t>(address);
    if (!image.contains(pc)) {
      frames.push_back(Frame{});
      continue;
    }
    // A return address follows its call; the call's own line is one byte back.
    for (Frame& frame : ExecutableDebugInfo::instance().framesAt(pc - 1)) frames.push_back(std::move(frame));
  }
  std::string text;
  for (std::size_t i = 0; i < frames.size(); ++i) text += frameLine(i, frames[i]) + "\n";
  return text;
}

__attribute__((noinline)) std::string currentStackTrace() {
  return describeStack(captureFrom(__builtin_return_address(0)));
}

}  // namespace lorvane
