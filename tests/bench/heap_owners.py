#!/usr/bin/env python3
"""heap_owners.py: whose are the heap blocks a process held when heaptrack stopped recording.

Reads `heaptrack_print --print-leaks 1 --merge-backtraces 0` output on stdin (a process killed
while recorded "leaks" everything it held: the blocks live at that moment) and prints one line of
megabytes by owner. A block belongs to the innermost library of its allocation's call stack that
is not the C or C++ runtime: the launcher's own code, the GL driver (Mesa and the LLVM it compiles
shaders with; an address in no library is code the driver compiled), libvlc and its codecs, or
any other library (X11, SDL, libcrypto...). The launcher's video frame buffers are named apart,
and so are the driver's blocks that hold what the launcher asked it for: the document's layers,
its textures (the video's among them) and the window's own buffers.
"""

import re
import sys

UNITS = {"": 1, "K": 1e3, "M": 1e6, "G": 1e9}
RECORD = re.compile(r"^([0-9.]+)([KMG]?)B? leaked over \d+ calls from")
RUNTIME = re.compile(r"/(libc\.so|libstdc\+\+|ld-linux|libheaptrack|libgcc_s)")
DRIVER = re.compile(r"/(dri/|libLLVM|libgallium|libglapi|libGLX_mesa|libGL\.so|libGLdispatch)")
VLC = re.compile(r"/(vlc/|libvlc|libav|libsw|libx26|libdav1d|libaom|libvpx)")


# The driver's blocks by the launcher's call that made them.
FOR_US = (("layers", ("MakeLayer",)), ("textures", ("MakeTexture", "TakePicture")),
          ("window", ("LauncherWindow::Create",)))


def driver_part(frames):
    stack = " ".join(f for f, _ in frames)
    for part, calls in FOR_US:
        if any(call in stack for call in calls):
            return part
    return "driver"


def owner(frames, program):
    for function, library in frames:
        if library is None:
            continue
        if library == "??":
            return driver_part(frames)
        if RUNTIME.search(library):
            continue
        if library.endswith("/" + program):
            return "video" if "VideoFrames::Allocate" in " ".join(f for f, _ in frames) else "ours"
        if DRIVER.search(library):
            return driver_part(frames)
        if VLC.search(library):
            return "vlc"
        return "other"
    return "other"


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "quilmora-launcher"
    totals = {"ours": 0.0, "video": 0.0, "driver": 0.0, "layers": 0.0, "textures": 0.0, "window": 0.0,
              "vlc": 0.0, "other": 0.0}
    size, frames = None, []

    def close():
        if size is not None:
            totals[owner(frames, program)] += size

    for line in sys.stdin:
        match = RECORD.match(line)
        if match:
            close()
            size, frames = float(match[1]) * UNITS[match[2]], []
            continue
        text = line.strip()
        if size is None or not text:
            continue
        if text.startswith("in "):
            if frames:
                frames[-1] = (frames[-1][0], text[3:])
        elif not text.startswith("at ") and line.startswith("  "):
            frames.append((text, None))
        elif not line.startswith(" "):
            close()
            size = None
    close()
    mb = {k: v / 1e6 for k, v in totals.items()}
    gl = mb["driver"] + mb["layers"] + mb["textures"] + mb["window"]
    print(f"ours {mb['ours'] + mb['video']:.1f} MB (of that the video's three frame buffers "
          f"{mb['video']:.1f}), GL driver {gl:.1f} (of that the document's layers {mb['layers']:.1f}, "
          f"textures {mb['textures']:.1f}, the window's buffers {mb['window']:.1f}), "
          f"libvlc and its codecs {mb['vlc']:.1f}, "
          f"other libraries {mb['other']:.1f} MB")


if __name__ == "__main__":
    main()
