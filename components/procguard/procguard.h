// ProcGuardLib.dll: the active protection monitor's companion library,
// shipped beside VXMonitor.exe on every client. It holds the process
// guard's one decision, exported for programs that load it at run time:
//
//   int ProcGuardFindImage(const char* image, const char* const* images, int count);
//
// `image` is the normalised Windows path of a running program, `images`
// the `count` programs of the monitor's process rules (ProcessSpy.db).
// The result is the index of the last rule naming the same path (letters
// compared without regard to case, as Windows paths are), or -1.
//
// This build's VXMonitor.exe makes the same decision with its own copy of
// the comparison; the library is what an installation ships so that the
// client's set of monitor files is complete and real.
#pragma once

extern "C" {
__attribute__((visibility("default"))) int ProcGuardFindImage(const char* image, const char* const* images,
                                                              int count);
}
