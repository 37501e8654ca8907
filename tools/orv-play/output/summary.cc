/*
 * Renders a finished run as text for people and as JSON for programs, both from the same RunInfo
 * and Report. FrameCountRows keeps the frame counts in one table that both walk, so their values
 * and order agree. SummaryText appends aligned rows to a string: the setup, the counts, the
 * results, then notes and problems. WriteJson makes one series of JsonWriter calls, which
 * SummaryJson collects into a string and StreamSummaryJson passes to a sink in pieces. Times
 * arrive in microseconds and are divided down to milliseconds or seconds where they are printed.
 */
#include "output/summary.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "orv_ipu/ipu_lib.h"
#include "orv_ipu_render.h"
#include "output/json_writer.h"
#include "run/run_loop.h"
#include "run/stop_signal.h"

namespace OrvPlay {
namespace {

// The library finds a frame due this long before its timestamp, so a frame
// shown at once can be this early.
constexpr int DueLeadMs = OrvIpuRender::DueLead;

// `format` must take exactly one double. A result over 63 characters is cut to fit the buffer.
std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// Values start at column 28, so a label may have up to 26 characters after the two-space indent;
// the resize would cut a longer one. A note starts at column 38, or two spaces after a value that
// reaches past column 36: the max keeps such a value whole.
std::string Row(const std::string& label, const std::string& value,
                const std::string& note = "") {
  std::string line = "  " + label;
  line.resize(28, ' ');
  line += value;
  if (!note.empty()) {
    line.resize(std::max<std::size_t>(line.size(), 36), ' ');
    line += "  " + note;
  }
  return line + "\n";
}

std::string Count(std::int64_t n) { return std::to_string(n); }

// The cast makes the division a floating-point one: 30000 over 1001 gives 29.97, not 29.
double FrameRate(const VideoFormat& f) {
  return static_cast<double>(f.rateNumerator) / f.rateDenominator;
}

std::string ClockName(const Options& o) {
  return o.realtime ? "realtime" : "simulated";
}

// A stall is not a stop in this sense: it has its own flag and its own note.
bool Stopped(const Report& r) { return r.stopSignal != 0 || r.quitFromWindow; }

// One count of the frames' accounting, as the text and the JSON give it.
struct CountRow {
  const char* label;  // the text's
  const char* key;    // the JSON's
  std::int64_t value;
  std::string note;  // the text's, after the value
  bool always;       // the text leaves the row out when it is 0 otherwise
};

// The counts after the frames read, in the order both give them.
std::vector<CountRow> FrameCountRows(const Report& r) {
  // Goes in front of the render-side note, so that with 12 such frames it reads "12 still queued
  // at the stop, the others late when queued, ...". It stays empty for a run that ended by itself,
  // even when droppedAtEnd is not 0.
  const std::string atStop =
      Stopped(r) && r.droppedAtEnd > 0
          ? Count(r.droppedAtEnd) + " still queued at the stop, the others "
          : std::string();
  // A row added here appears in both outputs. The last field matters to the text alone; the JSON
  // writes the zero counts too.
  return {
      {"queued", "queued", r.queued, "", true},
      {"refused", "refused", r.refusals,
       "MsgQueueFrame refusals, each offered again", true},
      {"converted", "converted", r.converted, "", true},
      {"dropped, render side", "dropped_render", r.droppedRender,
       atStop +
           "late when queued, no output buffer in time, or the IPU refused "
           "the task",
       true},
      {"dropped, display side", "dropped_display", r.droppedDisplay,
       "late in the display queue", true},
      {"shown", "shown", r.shown, "", true},
      {"shown again", "shown_again", r.shownAgain,
       "display ticks that kept the frame on display", true},
      {"still waiting at the end", "waiting_at_end", r.waiting, "", false},
      {"read, never queued", "not_queued", r.notQueued, "", false},
      {"no callback", "unreported", r.unreported, "", false},
  };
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

// Prints with `maxDecimals` decimals, then drops the zeros at the end: with 3, 29.97 goes from
// "29.970" to "29.97" and 30 from "30.000" to "30.", then "30".
std::string Decimal(double value, int maxDecimals) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", maxDecimals, value);
  std::string s = text;
  // Without a decimal point the zeros are part of the number: 100 with no decimals must stay
  // "100".
  if (s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
  }
  // Comes before the test for "0" below so that small negative values reach it as well: -0.04 with
  // one decimal goes from "-0.0" to "-0" to "0", and is then printed again as "-0.04".
  if (s == "-0") s = "0";
  // Too small for the decimals allowed, but not nothing.
  if (s == "0" && value != 0) s = Printf("%.1g", value);
  return s;
}

std::string OutputSizeNote(const OutputPlan& plan) {
  std::string note =
      "  note: frames are converted at " + std::to_string(plan.width) + "x" +
      std::to_string(plan.height) + ", not the " +
      std::to_string(plan.askedWidth) + "x" + std::to_string(plan.askedHeight) +
      " asked: the library's output is " + std::to_string(MinOutputSide) +
      " to " + std::to_string(MaxOutputSide) +
      " pixels a side in whole groups of " + std::to_string(OutputRowGroup) +
      " rows";
  note += plan.keepsShape ? ", and this is the nearest size of the same shape\n"
                          : "; no such size has the shape asked\n";
  return note;
}

// Returned without the "  note: " in front, unlike the other notes here; SummaryText adds it.
std::string ShortPictureNote(std::uint32_t rows) {
  return "the picture is " + std::to_string(rows) +
         (rows == 1 ? " row" : " rows") +
         " high, and the IPU takes no picture under " +
         std::to_string(OutputRowGroup) + " rows: every frame is dropped\n";
}

// The two RGB formats get fixed names. Any other code is spelled out from its lowest byte up, as
// fourccs are packed: 0x32315559 gives 'Y', 'U', '1', '2', so "YU12".
std::string FourccName(std::uint32_t fourcc) {
  if (fourcc == IpuFourccRgb565) return "RGB565";
  if (fourcc == IpuFourccBgr32) return "BGR32";
  std::string name;
  for (int i = 0; i < 4; ++i) name += static_cast<char>(fourcc >> (8 * i));
  return name;
}

// `info.options` must not be null. Rows that tell of something unusual, such as interlaced or
// damaged frames, appear only when there is something to tell, so the number of lines varies from
// run to run.
std::string SummaryText(const RunInfo& info, const Report& r) {
  const Options& o = *info.options;
  std::string s;
  s += "orv-play: " + info.input + ", " + std::to_string(info.format.width) +
       "x" + std::to_string(info.format.height) + " at " +
       Decimal(FrameRate(info.format), 3) + " frames/s\n";
  s += Row("clock", ClockName(o) + ", display " + Decimal(o.displayRateHz, 3) +
                        " Hz, origin " + std::to_string(o.clockOriginMs) +
                        " ms, IPU delay " + Decimal(o.ipuDelayMs, 3) + " ms");
  s += Row("copy-out", std::string(CopyModeName(o.copy)) + ", window " +
                           std::to_string(o.windowWidth) + "x" +
                           std::to_string(o.windowHeight) + ", scale " +
                           std::to_string(o.scale));
  if (!info.conversion.empty()) s += Row("decoded frames", info.conversion);
  const IntakeReport& in = info.intake;
  s += Row("into IPU memory",
           in.route + ", " + std::to_string(in.copiedBytes) + " bytes copied");
  // The caveat follows after a semicolon whether or not a correction was made.
  s += Row("colours", (in.correction.empty()
                           ? std::string("as the IPU converts them (BT.601)")
                           : "corrected " + in.correction) +
                          (in.caveat.empty() ? "" : "; " + in.caveat));
  s += Row("orientation", OrvHost::Describe(in.orientation));
  if (in.interlacedFrames > 0)
    s += Row("interlaced", std::to_string(in.interlacedFrames) +
                               " frames, shown as decoded (not deinterlaced)");
  // Written as width x height + x + y: 1280x720+0+8 is a picture of 1280 by 720 that starts 8 rows
  // down.
  s += Row("crop", std::to_string(info.crop.width) + "x" +
                       std::to_string(info.crop.height) + "+" +
                       std::to_string(info.crop.x) + "+" +
                       std::to_string(info.crop.y));
  s += "\n";
  s += Row("frames read", Count(r.framesRead));
  s += Row("decode errors", Count(info.decodeErrors),
           "libav's error messages while reading and decoding");
  if (info.intake.damagedFrames > 0)
    s += Row("damaged frames", Count(info.intake.damagedFrames),
             "pictures lost to damaged input; the stream went on");
  for (const CountRow& row : FrameCountRows(r))
    if (row.always || row.value > 0)
      s += Row(row.label, Count(row.value), row.note);
  const bool stopped = Stopped(r);
  // Frames still waiting or never queued are accounted for when a run is
  // cut short; a frame without its callback never is.
  const bool accounted =
      r.shown + r.droppedRender + r.droppedDisplay + r.waiting + r.notQueued ==
      r.framesRead;
  // The sum always includes the waiting and never queued frames, but the note names them only when
  // there are some. With 100 read, 90 shown, 6 dropped, 2 waiting and 1 never queued the sum is
  // 99, and the row says "no": one frame has no known fate.
  s += Row("every frame accounted", accounted ? "yes" : "no",
           std::string("read = shown + dropped on either side") +
               (r.waiting > 0 ? " + still waiting" : "") +
               (r.notQueued > 0 ? " + never queued" : ""));
  s += "\n";
  std::string thresholds;
  for (const ThresholdTime& t : TimeByThreshold(r)) {
    if (!thresholds.empty()) thresholds += ", ";
    thresholds += std::to_string(t.thresholdMs) + " ms for " +
                  Printf("%.2f s", static_cast<double>(t.us) / 1e6);
  }
  s += Row("lateness threshold", thresholds,
           "player's view, from MsgNextFrame's drop counts");
  // Each span lasts from one change to the next, so there is one change fewer than spans: three
  // spans make two changes, and a threshold that never moved gives 0.
  s += Row("threshold changes",
           Count(static_cast<std::int64_t>(r.thresholds.size()) - 1));
  std::string formats;
  for (const FormatCount& f : r.formats) {
    if (!formats.empty()) formats += ", ";
    formats += std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
               FourccName(f.fourcc) + " (" + Count(f.frames) + " frames)";
  }
  s += Row("output", formats.empty() ? "none" : formats);
  // Without a frame converted there is no output size to explain.
  if (info.output.Changed() && r.converted > 0)
    s += OutputSizeNote(info.output);
  // Tested on the crop and not on the frames converted, because with so few rows none are
  // converted and this note is what explains the zero.
  if (info.crop.height < OutputRowGroup)
    s += "  note: " + ShortPictureNote(info.crop.height);
  s += Row("conversion time",
           "mean " + Printf("%.2f ms", r.conversionMeanUs / 1000) + ", p99 " +
               Printf("%.2f ms", r.conversionP99Us / 1000),
           "measured on this machine");
  // The sign of the mean picks the note, not the maximum: a mean of -3 ms with a maximum of 2 ms
  // still gets the one about early frames.
  s += Row("lateness of shown frames",
           "mean " + Decimal(r.latenessMeanMs, 1) + " ms, max " +
               std::to_string(r.latenessMaxMs) + " ms",
           r.latenessMeanMs < 0
               ? "negative: early; a frame is due up to " +
                     std::to_string(DueLeadMs) +
                     " ms before its timestamp, and is shown at the first "
                     "display tick it is due"
               : "display clock at first display less the timestamp");
  // A rate needs the time between two frames; a single one spans none. WriteJson makes the same
  // test and writes null.
  if (r.shown >= 2) {
    s += Row("achieved frame rate",
             Decimal(r.achievedFps, 2) + " frames/s over " +
                 Printf("%.2f s", static_cast<double>(r.shownSpanUs) / 1e6),
             "new frames, first to last shown, display clock");
  } else {
    s += Row("achieved frame rate", "none", "fewer than two frames shown");
  }
  s += Row("run time", Printf("%.2f s", static_cast<double>(r.runUs) / 1e6),
           "display clock");
  if (r.stalled) s += StalledNote(r);
  if (stopped) {
    // When both a signal and the window ended the run, the signal is named; "stopped_by" in the
    // JSON follows the same order.
    s += "  note: stopped " +
         (r.stopSignal != 0 ? "by " + std::string(StopSignalName(r.stopSignal))
                            : std::string("from the window")) +
         " after " + Printf("%.2f s", static_cast<double>(r.runUs) / 1e6) +
         " of run time; the frames still queued were reported dropped by "
         "the library's reset\n";
  }
  for (const std::string& problem : r.problems)
    s += "  problem: " + problem + "\n";
  return s;
}

namespace {

// Keys come out in the order of these calls. Each Key must be followed by exactly one value or
// container, and each Begin needs its End, as the writer does not check either.
void WriteJson(const RunInfo& info, const Report& r, JsonWriter* j) {
  const Options& o = *info.options;
  j->BeginObject();
  j->Key("input").String(info.input);
  j->Key("width").Int(info.format.width);
  j->Key("height").Int(info.format.height);
  j->Key("frame_rate").Number(FrameRate(info.format));
  j->Key("clock").String(ClockName(o));
  j->Key("display_rate_hz").Number(o.displayRateHz);
  j->Key("clock_origin_ms").Int(o.clockOriginMs);
  j->Key("ipu_delay_ms").Number(o.ipuDelayMs);
  j->Key("conversion").String(info.conversion);
  j->Key("direct_decoding").Bool(info.intake.direct);
  j->Key("direct_frames").Int(info.intake.directFrames);
  j->Key("ipu_copy_bytes")
      .Int(static_cast<std::int64_t>(info.intake.copiedBytes));
  j->Key("colour_correction").String(info.intake.correction);
  j->Key("colour_caveat").String(info.intake.caveat);
  j->Key("rotation").BeginObject();
  j->Key("quarter_turns").Int(info.intake.orientation.quarterTurns);
  j->Key("mirrored").Bool(info.intake.orientation.mirror);
  j->Key("description").String(OrvHost::Describe(info.intake.orientation));
  j->EndObject();
  j->Key("interlaced_frames").Int(info.intake.interlacedFrames);
  j->Key("damaged_frames").Int(info.intake.damagedFrames);
  // A constant, in line with the text's "shown as decoded": interlaced frames are counted but not
  // altered.
  j->Key("deinterlaced").Bool(false);
  j->Key("copy").String(CopyModeName(o.copy));
  j->Key("window").BeginObject();
  j->Key("width").Int(o.windowWidth);
  j->Key("height").Int(o.windowHeight);
  j->Key("scale").Int(o.scale);
  j->EndObject();
  j->Key("output_size").BeginObject();
  j->Key("asked_width").Int(info.output.askedWidth);
  j->Key("asked_height").Int(info.output.askedHeight);
  j->Key("width").Int(info.output.width);
  j->Key("height").Int(info.output.height);
  j->Key("keeps_shape").Bool(info.output.keepsShape);
  j->EndObject();
  j->Key("crop").BeginObject();
  j->Key("x").Int(info.crop.x);
  j->Key("y").Int(info.crop.y);
  j->Key("width").Int(info.crop.width);
  j->Key("height").Int(info.crop.height);
  j->EndObject();

  j->Key("frames_read").Int(r.framesRead);
  // Writes all the rows, whatever their `always`, so that a reader finds the same keys after every
  // run.
  for (const CountRow& row : FrameCountRows(r)) j->Key(row.key).Int(row.value);
  j->Key("decode_errors").Int(info.decodeErrors);
  j->Key("stalled").Bool(r.stalled);
  // The key is written first, so exactly one branch below must supply its value.
  j->Key("stopped_by");
  if (r.stopSignal != 0) {
    j->String(StopSignalName(r.stopSignal));
  } else if (r.quitFromWindow) {
    j->String("window");
  } else {
    j->Null();
  }
  // Already part of "dropped_render"; adding the two would count these frames twice.
  j->Key("dropped_at_end").Int(r.droppedAtEnd);

  // Totals, one entry per threshold, while the history below has one per span: a threshold left
  // and later returned to appears here once and there twice.
  j->Key("threshold_ms").BeginArray();
  for (const ThresholdTime& t : TimeByThreshold(r)) {
    j->BeginObject();
    j->Key("threshold_ms").Int(t.thresholdMs);
    j->Key("seconds").Number(static_cast<double>(t.us) / 1e6);
    j->EndObject();
  }
  j->EndArray();
  j->Key("threshold_history").BeginArray();
  for (const ThresholdSpan& span : r.thresholds) {
    j->BeginObject();
    j->Key("from_ms").Number(static_cast<double>(span.fromUs) / 1000);
    j->Key("threshold_ms").Int(span.thresholdMs);
    j->EndObject();
  }
  j->EndArray();
  j->Key("output").BeginArray();
  for (const FormatCount& f : r.formats) {
    j->BeginObject();
    j->Key("width").Int(f.width);
    j->Key("height").Int(f.height);
    j->Key("format").String(FourccName(f.fourcc));
    j->Key("frames").Int(f.frames);
    j->EndObject();
  }
  j->EndArray();
  j->Key("conversion_ms").BeginObject();
  j->Key("mean").Number(r.conversionMeanUs / 1000);
  j->Key("p99").Number(r.conversionP99Us / 1000);
  j->EndObject();
  j->Key("lateness_ms").BeginObject();
  j->Key("mean").Number(r.latenessMeanMs);
  j->Key("max").Int(r.latenessMaxMs);
  j->EndObject();
  j->Key("display_ticks").Int(r.ticks);
  j->Key("achieved_fps");
  // The report holds 0 here with fewer than two frames shown; null keeps that from being read as a
  // measured rate.
  if (r.shown >= 2) {
    j->Number(r.achievedFps);
  } else {
    j->Null();
  }
  j->Key("shown_span_seconds").Number(static_cast<double>(r.shownSpanUs) / 1e6);
  j->Key("run_seconds").Number(static_cast<double>(r.runUs) / 1e6);
  j->Key("problems").BeginArray();
  for (const std::string& problem : r.problems) j->String(problem);
  j->EndArray();

  j->Key("frames").BeginArray();
  // The frames come one by one from the report's temporary file, and with a sink their text leaves
  // in pieces too, so a long run needs little memory here.
  for (const FrameReport f : r.frames) {
    j->BeginObject();
    j->Key("source").Int(f.source);
    j->Key("timestamp").Int(f.timestamp);
    j->Key("fate").String(FateName(f.fate));
    j->Key("queued_ms").Number(static_cast<double>(f.queuedUs) / 1000);
    // Time 0 is a valid one and -1 means none, hence >= 0. A key without a value is left out
    // rather than written as null, so readers must test for it.
    if (f.doneUs >= 0)
      j->Key("done_ms").Number(static_cast<double>(f.doneUs) / 1000);
    if (f.shownUs >= 0) {
      j->Key("shown_ms").Number(static_cast<double>(f.shownUs) / 1000);
      j->Key("ticks").Int(f.shownTicks);
    }
    if (f.droppedUs >= 0)
      j->Key("dropped_ms").Number(static_cast<double>(f.droppedUs) / 1000);
    // The fate decides here because latenessMs has no value that means none.
    if (f.fate == Fate::Shown || f.fate == Fate::DroppedDisplay)
      j->Key("lateness_ms").Int(f.latenessMs);
    if (f.outFourcc != 0) j->Key("format").String(FourccName(f.outFourcc));
    if (f.refusals > 0) j->Key("refusals").Int(f.refusals);
    j->EndObject();
  }
  j->EndArray();
  j->EndObject();
}

}  // namespace

// Holds the whole text in memory, frames included. The writer has no sink, so the end comes from
// Text and not from Finish.
std::string SummaryJson(const RunInfo& info, const Report& report) {
  JsonWriter j;
  WriteJson(info, report, &j);
  return j.Text();
}

void StreamSummaryJson(const RunInfo& info, const Report& report,
                       const JsonWriter::Sink& sink) {
  // The writer keeps its own copy of `sink`, so state that the sink captured by value changes in
  // that copy and not in the caller's.
  JsonWriter j(sink);
  WriteJson(info, report, &j);
  // Needed even for a short summary: text that has not reached PieceBytes at a line break is
  // handed over only here, and the writer does not do it when destroyed.
  j.Finish();
}

}  // namespace OrvPlay
