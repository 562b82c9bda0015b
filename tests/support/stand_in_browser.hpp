#pragma once
// A stand-in for a headless browser driven over its debugging pipe
// (descriptors 3 and 4), with as many pages as it is asked to open. Every
// picture is a PNG of the window's size marked with the page it shows (a
// "page" text chunk holding the page's file name), so a picture of another
// page cannot pass unnoticed. Like a busy browser at times, it holds back
// each picture request until the next request on the same page arrives,
// except on pages whose name contains "quick". On pages whose name contains
// "slow" a picture takes three seconds instead, and on pages whose name
// contains "latefonts" the fonts are ready after one and a half seconds, so
// answers arrive while other pages' requests are outstanding. A command
// named in "<script>.refuse" is answered with an error. Every opened page is
// logged as "<session> <file name>" in "<script>.log".
#include <sys/stat.h>

#include <filesystem>

#include "support/python.hpp"
#include "support/temp_dir.hpp"

namespace orvek::test {

// Its first line names the interpreter when it is written.
inline constexpr const char* kStandInBrowser = R"py(import base64, json, os, select, struct, sys, time, zlib
size = next(a for a in sys.argv if a.startswith("--window-size="))
width, height = (int(v) for v in size.split("=")[1].split(","))
log = open(sys.argv[0] + ".log", "a", buffering=1)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def picture(page):
    rows = b"".join(b"\0" + b"\x80" * 3 * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"tEXt", b"page\0" + page.encode()) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
def say(message):
    os.write(4, json.dumps(message).encode() + b"\0")
pending, targets, held, pages, loads, later = b"", 1, {}, {}, 0, []
refused = open(sys.argv[0] + ".refuse").read().strip() if os.path.exists(sys.argv[0] + ".refuse") else None
def page_named(session, word):
    return word in pages.get(session, "")
while True:
    later.sort(key=lambda due: due[0])
    while later and later[0][0] <= time.monotonic():
        say(later.pop(0)[1])
    wait = max(0.0, later[0][0] - time.monotonic()) if later else None
    if not select.select([3], [], [], wait)[0]:
        continue
    data = os.read(3, 65536)
    if not data:
        break
    pending += data
    while b"\0" in pending:
        text, pending = pending.split(b"\0", 1)
        ask = json.loads(text)
        session = ask.get("sessionId")
        answer = {"id": ask["id"], "result": {}}
        if session:
            answer["sessionId"] = session
        method = ask["method"]
        if method == refused:
            answer = {"id": ask["id"], "error": {"code": -32000, "message": "refused " + method}}
        elif method == "Target.getTargets":
            answer["result"] = {"targetInfos": [{"targetId": "T0", "type": "page"}]}
        elif method == "Target.createTarget":
            answer["result"] = {"targetId": "T%d" % targets}
            targets += 1
        elif method == "Target.attachToTarget":
            answer["result"] = {"sessionId": "S" + ask["params"]["targetId"]}
        elif method == "Runtime.evaluate":
            answer["result"] = {"result": {"type": "boolean", "value": True}}
            if page_named(session, "latefonts"):
                later.append((time.monotonic() + 1.5, answer))
                answer = None
        elif method == "Page.navigate":
            loads += 1
            pages[session] = os.path.basename(ask["params"]["url"])
            log.write("%s %s\n" % (session, pages[session]))
            answer["result"] = {"frameId": session, "loaderId": "L%d" % loads}
            say(answer)
            answer = {"method": "Page.lifecycleEvent", "sessionId": session,
                      "params": {"frameId": session, "loaderId": "L%d" % loads, "name": "load"}}
        elif method == "Page.captureScreenshot":
            answer["result"] = {"data": base64.b64encode(picture(pages[session])).decode()}
            if page_named(session, "slow"):
                later.append((time.monotonic() + 3, answer))
                answer = None
            elif "quick" not in pages[session]:
                held[session], answer = answer, held.get(session)
        if answer:
            say(answer)
)py";

inline std::filesystem::path write_stand_in_browser(const TempDir& dir, const char* name = "browser") {
  const auto path = dir.write(name, "#!" + python3() + "\n" + kStandInBrowser);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace orvek::test
