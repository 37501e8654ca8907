/*
 * Turns the counts and times of a run into two outputs: aligned text for a person and one JSON
 * object for a program. Both are built from the same RunInfo and Report and share the helpers for
 * frame rate, clock name and pixel format, so they agree on those. The text is laid out mostly
 * through Row, while the JSON goes key by key through one JsonWriter and adds the threshold
 * history and a record per frame, which the text leaves out.
 */
#include "summary.h"

#include <algorithm>
#include <cstdio>

#include "json_writer.h"
#include "orv_ipu/ipu_lib.h"
#include "run_loop.h"

namespace OrvPlay {
namespace {

// `format` must hold exactly one conversion, for a double. snprintf cuts the result at 63
// characters, so a long one is shortened and not written past `text`.
std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// Lays out one line in columns: the label after two spaces, the value from column 28 counting from
// 0, and the note from column 38 or later.
std::string Row(const std::string& label, const std::string& value,
                const std::string& note = "") {
  std::string line = "  " + label;
  // resize cuts as well as pads, so a label over 26 characters would lose its end. "lateness of
  // shown frames" has 24 and leaves two spaces before the value.
  line.resize(28, ' ');
  line += value;
  if (!note.empty()) {
    // The max keeps a value longer than 8 characters whole: with "120" the line is 31 long and is
    // padded to 36, while a line already 50 long only gets the two spaces.
    line.resize(std::max<std::size_t>(line.size(), 36), ' ');
    line += "  " + note;
  }
  return line + "\n";
}

std::string Count(std::int64_t n) { return std::to_string(n); }

// Casting before the division keeps the fraction: 30000 over 1001 gives about 29.97, where integer
// division would give 29. The denominator must not be 0; ParseCount in y4m_reader.cc refuses that.
double FrameRate(const VideoFormat& f) {
  return static_cast<double>(f.rateNumerator) / f.rateDenominator;
}

std::string ClockName(const Options& o) {
  return o.realtime ? "realtime" : "simulated";
}

}  // namespace

std::string StalledNote(const Report& r) {
  return "  note: the run stopped after " + std::to_string(StallSeconds) +
         " s in which no frame moved, with " + std::to_string(r.waiting) +
         " frames still in the display queue and " +
         std::to_string(r.notQueued) +
         " never queued; the usual cause is a frame whose timestamp lies "
         "before the clock's 32-bit wrap and that reaches the display queue "
         "after it: the library finds it neither due nor late from then "
         "on\n";
}

// Two formats get readable names; any other code is spelled from its own bytes, lowest first.
// 0x32315659 gives 0x59, 0x56, 0x31, 0x32, which is "YV12".
std::string FourccName(std::uint32_t fourcc) {
  if (fourcc == IpuFourccRgb565) return "RGB565";
  if (fourcc == IpuFourccBgr32) return "BGR32";
  std::string name;
  for (int i = 0; i < 4; ++i) name += static_cast<char>(fourcc >> (8 * i));
  return name;
}

std::string SummaryText(const RunInfo& info, const Report& r) {
  const Options& o = *info.options;
  std::string s;
  s += "orv-play: " + info.input + ", " + std::to_string(info.format.width) +
       "x" + std::to_string(info.format.height) + " at " +
       Printf("%.3g", FrameRate(info.format)) + " frames/s\n";
  s += Row("clock", ClockName(o) + ", display " +
                        Printf("%g Hz", o.displayRateHz) + ", origin " +
                        std::to_string(o.clockOriginMs) + " ms, IPU delay " +
                        Printf("%g ms", o.ipuDelayMs));
  s += Row("copy-out", std::string(CopyModeName(o.copy)) + ", window " +
                           std::to_string(o.windowWidth) + "x" +
                           std::to_string(o.windowHeight) + ", scale " +
                           std::to_string(o.scale));
  s += Row("crop", std::to_string(info.crop.width) + "x" +
                       std::to_string(info.crop.height) + "+" +
                       std::to_string(info.crop.x) + "+" +
                       std::to_string(info.crop.y));
  s += "\n";
  s += Row("frames read", Count(r.framesRead));
  s += Row("queued", Count(r.queued));
  s += Row("refused", Count(r.refusals),
           "MsgQueueFrame refusals, each offered again");
  s += Row("converted", Count(r.converted));
  s += Row("dropped, render side", Count(r.droppedRender),
           "late when queued, or no output buffer in time");
  s += Row("dropped, display side", Count(r.droppedDisplay),
           "late in the display queue");
  s += Row("shown", Count(r.shown));
  s += Row("shown again", Count(r.shownAgain),
           "display ticks that kept the frame on display");
  // These three rows appear only when they have something to tell; the JSON writes the same counts
  // even at 0.
  if (r.waiting > 0) s += Row("still waiting at the end", Count(r.waiting));
  if (r.notQueued > 0) s += Row("read, never queued", Count(r.notQueued));
  if (r.unreported > 0) s += Row("no callback", Count(r.unreported));
  // With 100 frames read, 90 shown, 6 dropped on the render side and 4 on the display side, the
  // answer is yes; with 3 instead of 4 it is no. The waiting, notQueued and unreported counts are
  // not added in, so the rows above can help to explain a no.
  const bool accounted =
      r.shown + r.droppedRender + r.droppedDisplay == r.framesRead;
  s += Row("every frame accounted", accounted ? "yes" : "no",
           "read = shown + dropped on either side");
  s += "\n";
  std::string thresholds;
  for (const ThresholdTime& t : TimeByThreshold(r)) {
    if (!thresholds.empty()) thresholds += ", ";
    thresholds += std::to_string(t.thresholdMs) + " ms for " +
                  Printf("%.2f s", static_cast<double>(t.us) / 1e6);
  }
  s += Row("lateness threshold", thresholds,
           "player's view, from MsgNextFrame's drop counts");
  // The first span is the threshold the run began with and not a change, so three spans count as
  // two changes. The cast makes the subtraction signed.
  s += Row("threshold changes",
           Count(static_cast<std::int64_t>(r.thresholds.size()) - 1));
  std::string formats;
  for (const FormatCount& f : r.formats) {
    if (!formats.empty()) formats += ", ";
    formats += std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
               FourccName(f.fourcc) + " (" + Count(f.frames) + " frames)";
  }
  s += Row("output", formats.empty() ? "none" : formats);
  s += Row("conversion time",
           "mean " + Printf("%.2f ms", r.conversionMeanUs / 1000) + ", p99 " +
               Printf("%.2f ms", r.conversionP99Us / 1000),
           "measured on this machine");
  s += Row("lateness of shown frames",
           "mean " + Printf("%.1f ms", r.latenessMeanMs) + ", max " +
               std::to_string(r.latenessMaxMs) + " ms");
  s += Row("achieved frame rate",
           Printf("%.2f frames/s", r.achievedFps) + " over " +
               Printf("%.2f s", static_cast<double>(r.runUs) / 1e6),
           "display clock");
  // StalledNote brings its own indent and line end, so it is appended without Row.
  if (r.stalled) s += StalledNote(r);
  for (const std::string& problem : r.problems)
    s += "  problem: " + problem + "\n";
  return s;
}

std::string SummaryJson(const RunInfo& info, const Report& r) {
  const Options& o = *info.options;
  JsonWriter j;
  j.BeginObject();
  j.Key("input").String(info.input);
  j.Key("width").Int(info.format.width);
  j.Key("height").Int(info.format.height);
  j.Key("frame_rate").Number(FrameRate(info.format));
  j.Key("clock").String(ClockName(o));
  j.Key("display_rate_hz").Number(o.displayRateHz);
  j.Key("clock_origin_ms").Int(o.clockOriginMs);
  j.Key("ipu_delay_ms").Number(o.ipuDelayMs);
  j.Key("copy").String(CopyModeName(o.copy));
  j.Key("window").BeginObject();
  j.Key("width").Int(o.windowWidth);
  j.Key("height").Int(o.windowHeight);
  j.Key("scale").Int(o.scale);
  j.EndObject();
  j.Key("crop").BeginObject();
  j.Key("x").Int(info.crop.x);
  j.Key("y").Int(info.crop.y);
  j.Key("width").Int(info.crop.width);
  j.Key("height").Int(info.crop.height);
  j.EndObject();

  j.Key("frames_read").Int(r.framesRead);
  j.Key("queued").Int(r.queued);
  j.Key("refused").Int(r.refusals);
  j.Key("converted").Int(r.converted);
  j.Key("dropped_render").Int(r.droppedRender);
  j.Key("dropped_display").Int(r.droppedDisplay);
  j.Key("shown").Int(r.shown);
  j.Key("shown_again").Int(r.shownAgain);
  j.Key("waiting_at_end").Int(r.waiting);
  j.Key("not_queued").Int(r.notQueued);
  j.Key("unreported").Int(r.unreported);
  j.Key("stalled").Bool(r.stalled);

  j.Key("threshold_ms").BeginArray();
  for (const ThresholdTime& t : TimeByThreshold(r)) {
    j.BeginObject();
    j.Key("threshold_ms").Int(t.thresholdMs);
    j.Key("seconds").Number(static_cast<double>(t.us) / 1e6);
    j.EndObject();
  }
  j.EndArray();
  // One entry for each span in stored order, so a threshold the run came back to can appear more
  // than once.
  j.Key("threshold_history").BeginArray();
  for (const ThresholdSpan& span : r.thresholds) {
    j.BeginObject();
    j.Key("from_ms").Number(static_cast<double>(span.fromUs) / 1000);
    j.Key("threshold_ms").Int(span.thresholdMs);
    j.EndObject();
  }
  j.EndArray();
  j.Key("output").BeginArray();
  for (const FormatCount& f : r.formats) {
    j.BeginObject();
    j.Key("width").Int(f.width);
    j.Key("height").Int(f.height);
    j.Key("format").String(FourccName(f.fourcc));
    j.Key("frames").Int(f.frames);
    j.EndObject();
  }
  j.EndArray();
  j.Key("conversion_ms").BeginObject();
  j.Key("mean").Number(r.conversionMeanUs / 1000);
  j.Key("p99").Number(r.conversionP99Us / 1000);
  j.EndObject();
  j.Key("lateness_ms").BeginObject();
  j.Key("mean").Number(r.latenessMeanMs);
  j.Key("max").Int(r.latenessMaxMs);
  j.EndObject();
  j.Key("display_ticks").Int(r.ticks);
  j.Key("achieved_fps").Number(r.achievedFps);
  j.Key("run_seconds").Number(static_cast<double>(r.runUs) / 1e6);
  j.Key("problems").BeginArray();
  for (const std::string& problem : r.problems) j.String(problem);
  j.EndArray();

  j.Key("frames").BeginArray();
  for (const FrameReport& f : r.frames) {
    j.BeginObject();
    j.Key("source").Int(f.source);
    j.Key("timestamp").Int(f.timestamp);
    j.Key("fate").String(FateName(f.fate));
    j.Key("queued_ms").Number(static_cast<double>(f.queuedUs) / 1000);
    // A negative time marks something that did not happen to the frame, and its key is then left
    // out. 0 is a real time, so the test is >= 0.
    if (f.doneUs >= 0)
      j.Key("done_ms").Number(static_cast<double>(f.doneUs) / 1000);
    if (f.shownUs >= 0) {
      j.Key("shown_ms").Number(static_cast<double>(f.shownUs) / 1000);
      j.Key("ticks").Int(f.shownTicks);
    }
    if (f.droppedUs >= 0)
      j.Key("dropped_ms").Number(static_cast<double>(f.droppedUs) / 1000);
    if (f.fate == Fate::Shown || f.fate == Fate::DroppedDisplay)
      j.Key("lateness_ms").Int(f.latenessMs);
    // With outFourcc at 0 there is no format to name, and FourccName would return four zero bytes.
    if (f.outFourcc != 0) j.Key("format").String(FourccName(f.outFourcc));
    if (f.refusals > 0) j.Key("refusals").Int(f.refusals);
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();
  return j.Text();
}

}  // namespace OrvPlay
