/*
 * Draws one run as a fixed-size picture of two stacked panels that share a horizontal time axis.
 * DrawTimeline first finds the latest time it must show, since the Plot built from it turns every
 * microsecond value into a horizontal position. The upper panel then gets one row per frame, and
 * the lower one is scaled to the lateness and threshold values it has to hold. Marks drawn later
 * cover earlier ones, so within each panel the grid comes before the data.
 */
#include "output/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/canvas.h"

namespace OrvPlay {
namespace {

constexpr std::uint32_t Width = 1600;
constexpr std::uint32_t Height = 1000;
// Positions are in pixels, with y growing downwards. Both panels span Left to Right, so a moment
// in the upper one lies straight above the same moment in the lower one.
constexpr double Left = 90;
constexpr double Right = 1370;
constexpr double FramesTop = 60;
constexpr double FramesBottom = 640;
constexpr double LatenessTop = 700;
constexpr double LatenessBottom = 950;
constexpr double LegendX = 1395;
constexpr double LabelSize = 13;
constexpr double TitleSize = 18;
constexpr double CrossHalf = 3;
constexpr double Pi = 3.14159265358979323846;

constexpr Colour Background = {1, 1, 1};
constexpr Colour Ink = {0.15, 0.15, 0.15};
constexpr Colour Grid = {0.88, 0.88, 0.88};
constexpr Colour DueColour = {0.55, 0.55, 0.55};
constexpr Colour QueuedColour = {0.62, 0.72, 0.90};
constexpr Colour ShownColour = {0.16, 0.65, 0.27};
constexpr Colour RenderDropColour = {0.85, 0.10, 0.10};
constexpr Colour DisplayDropColour = {0.95, 0.55, 0.05};
constexpr Colour WaitingColour = {0.55, 0.25, 0.70};
constexpr Colour ThresholdColour = {0.80, 0.10, 0.45};

// A step of about a tenth of `span` that is 1, 2 or 5 times a power of 10.
double NiceStep(double span) {
  // The floor keeps the logarithm finite when the span is zero.
  const double raw = std::max(span, 1e-9) / 10;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    // The first candidate not below the raw step wins, so a span holds at most about ten steps. A
    // span of 7 gives raw 0.7 and power 0.1; 0.1, 0.2 and 0.5 are too small, so the step is 1.
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

std::string Format(double value, const char* unit) {
  char text[48];
  // Six significant digits hide the rounding that builds up when a caller adds steps, so
  // 0.30000000000000004 prints as 0.3.
  std::snprintf(text, sizeof(text), "%g%s", value, unit);
  return text;
}

class Plot {
 public:
  Plot(Canvas* canvas, double seconds) : canvas_(canvas), seconds_(seconds) {}

  // Needs seconds_ above zero. In a run of 10 s, 5000000 us lands at 90 + 1280 * 0.5 = 730.
  double X(std::int64_t us) const {
    return Left + (Right - Left) * (static_cast<double>(us) / 1e6) / seconds_;
  }

  void Cross(double x, double y, Colour colour) {
    cairo_t* cr = canvas_->cr();
    canvas_->SetColour(colour);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, x - CrossHalf, y - CrossHalf);
    cairo_line_to(cr, x + CrossHalf, y + CrossHalf);
    cairo_move_to(cr, x - CrossHalf, y + CrossHalf);
    cairo_line_to(cr, x + CrossHalf, y - CrossHalf);
    cairo_stroke(cr);
  }

  void Dot(double x, double y, double radius, Colour colour) {
    cairo_t* cr = canvas_->cr();
    canvas_->SetColour(colour);
    cairo_arc(cr, x, y, radius, 0, 2 * Pi);
    cairo_fill(cr);
  }

  void Line(double x0, double y0, double x1, double y1, double width,
            Colour colour) {
    cairo_t* cr = canvas_->cr();
    canvas_->SetColour(colour);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
  }

  // Time grid and labels under the panel from `top` to `bottom`.
  void TimeAxis(double top, double bottom) {
    const double step = NiceStep(seconds_);
    // The small tolerance keeps the last grid line when the summed steps land just above the end.
    for (double s = 0; s <= seconds_ + 1e-9; s += step) {
      const double x = X(static_cast<std::int64_t>(std::llround(s * 1e6)));
      Line(x, top, x, bottom, 1, Grid);
      canvas_->Text(Format(s, " s"), x - 10, bottom + 16, LabelSize, Ink);
    }
    // Drawn after the grid so that the outline covers the grid lines at the panel's edges.
    Frame(top, bottom);
  }

  void Frame(double top, double bottom) {
    cairo_t* cr = canvas_->cr();
    canvas_->SetColour(Ink);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, Left, top, Right - Left, bottom - top);
    cairo_stroke(cr);
  }

 private:
  Canvas* canvas_;
  double seconds_;
};

// Uses the plot only for its drawing helpers, at fixed pixel positions to the right of the panels.
// Colours and mark shapes must match those DrawTimeline uses.
void Legend(Canvas* canvas, Plot* plot) {
  double y = FramesTop + 10;
  // `kind` is 0 for a bar, 1 for a cross and 2 for a dot. Each call moves y down a row, so the
  // order of calls is the order on the page.
  auto entry = [&](const char* text, Colour colour, int kind) {
    if (kind == 0) plot->Line(LegendX, y - 4, LegendX + 22, y - 4, 5, colour);
    if (kind == 1) plot->Cross(LegendX + 11, y - 4, colour);
    if (kind == 2) plot->Dot(LegendX + 11, y - 4, 3, colour);
    canvas->Text(text, LegendX + 30, y, LabelSize, Ink);
    y += 22;
  };
  entry("due (timestamp)", DueColour, 2);
  entry("queued until callback", QueuedColour, 0);
  entry("on display", ShownColour, 0);
  entry("dropped, render side", RenderDropColour, 1);
  entry("dropped, display side", DisplayDropColour, 1);
  entry("waiting at the end", WaitingColour, 2);
  y = LatenessTop + 10;
  entry("lateness, shown", ShownColour, 2);
  entry("lateness, dropped", DisplayDropColour, 2);
  entry("threshold", ThresholdColour, 0);
  canvas->Text("(player's view)", LegendX + 30, y, LabelSize, Ink);
}

}  // namespace

Image DrawTimeline(const Report& report, const std::string& title,
                   double displayRateHz, std::uint32_t clockOriginMs) {
  Canvas canvas(Width, Height, Background);
  canvas.Text(title, Left, 30, TitleSize, Ink, true);

  // Needs a rate above zero. The fraction is cut off: 60 Hz gives 16666 us.
  const auto periodUs = static_cast<std::int64_t>(1e6 / displayRateHz);
  // At least 1 us, so that Plot::X never divides by zero, even for an empty run.
  std::int64_t endUs = std::max<std::int64_t>(report.runUs, 1);
  for (const FrameReport f : report.frames) {
    // A frame's last display period may end after the run does; the axis is stretched so that its
    // bar stays inside the panel.
    endUs = std::max(
        {endUs, f.doneUs, f.droppedUs, f.shownUs + f.shownTicks * periodUs});
  }
  const double seconds = static_cast<double>(endUs) / 1e6;
  Plot plot(&canvas, seconds);

  // Frames.
  plot.TimeAxis(FramesTop, FramesBottom);
  // Counting at least one row avoids a division by zero when there are no frames.
  const double count =
      std::max<double>(1, static_cast<double>(report.frames.size()));
  const double rowHeight = (FramesBottom - FramesTop) / count;
  // With 1000 frames a row is 0.58 pixels high, and the bar is held at 1 pixel so it stays
  // visible, overlapping its neighbours. With 58 frames, 8 is cut to 6.
  const double barWidth = std::clamp(rowHeight * 0.8, 1.0, 6.0);
  for (std::size_t i = 0; i < report.frames.size(); ++i) {
    const FrameReport f = report.frames[i];
    const double y = FramesTop + (static_cast<double>(i) + 0.5) * rowHeight;
    // The difference is read as a signed 32-bit number, so it survives a wrap of the millisecond
    // clock: timestamp 5 with origin 4294967290 gives 11 ms. It is widened before the
    // multiplication, which could overflow 32 bits.
    const std::int64_t dueUs =
        static_cast<std::int64_t>(
            static_cast<std::int32_t>(f.timestamp - clockOriginMs)) *
        1000;
    // A frame with a negative doneUs gets no queue bar. Otherwise the bar is at least one pixel
    // long, so an immediate callback still shows.
    if (f.doneUs >= 0)
      plot.Line(plot.X(f.queuedUs), y,
                std::max(plot.X(f.doneUs), plot.X(f.queuedUs) + 1), y, barWidth,
                QueuedColour);
    // Due times outside the axis would fall outside the panel, so they are left out.
    if (dueUs >= 0 && dueUs <= endUs)
      plot.Dot(plot.X(dueUs), y, 1.2, DueColour);
    switch (f.fate) {
      case Fate::Shown:
        plot.Line(plot.X(f.shownUs), y,
                  plot.X(f.shownUs + f.shownTicks * periodUs), y, barWidth,
                  ShownColour);
        break;
      case Fate::DroppedRender:
        plot.Cross(plot.X(f.doneUs), y, RenderDropColour);
        break;
      case Fate::DroppedDisplay:
        plot.Cross(plot.X(f.droppedUs), y, DisplayDropColour);
        break;
      case Fate::Waiting:
        // Such a frame has no end time of its own, so its mark sits at the end of the axis.
        plot.Dot(plot.X(endUs), y, 2.5, WaitingColour);
        break;
      case Fate::Unreported:
        break;
    }
  }
  canvas.Text("source frame", Left, FramesTop - 8, LabelSize, Ink);
  canvas.Text("0", Left - 8, FramesTop + 12, LabelSize, Ink, false, true);
  canvas.Text(
      std::to_string(report.frames.size() > 0 ? report.frames.size() - 1 : 0),
      Left - 8, FramesBottom, LabelSize, Ink, false, true);

  // Lateness and threshold.
  double high = InitialThresholdMs;
  double low = 0;
  // The scale must cover the thresholds as well as the lateness values, or their lines would leave
  // the panel.
  for (const ThresholdSpan& span : report.thresholds)
    high = std::max<double>(high, span.thresholdMs);
  for (const FrameReport f : report.frames) {
    if (f.fate == Fate::Shown || f.fate == Fate::DroppedDisplay) {
      high = std::max<double>(high, f.latenessMs);
      low = std::min<double>(low, f.latenessMs);
    }
  }
  high *= 1.1;
  // The extra 10 ms keeps the zero line off the bottom edge and the range above zero even when no
  // frame was early. A low of -20 becomes -32.
  low = low * 1.1 - 10;
  // Flipped so that later frames lie higher. With low -10 and high 110, 50 ms lands at 950 - 250 *
  // 60 / 120 = 825.
  auto Y = [&](double ms) {
    return LatenessBottom -
           (LatenessBottom - LatenessTop) * (ms - low) / (high - low);
  };
  plot.TimeAxis(LatenessTop, LatenessBottom);
  const double step = NiceStep(high - low);
  // Starts at the first multiple of the step inside the range, so that zero is among the labels:
  // low -32 with step 20 starts at -20.
  for (double ms = std::ceil(low / step) * step; ms <= high; ms += step) {
    if (std::abs(ms) < step / 2) ms = 0;  // no "-0 ms" from rounding
    plot.Line(Left, Y(ms), Right, Y(ms), 1, Grid);
    canvas.Text(Format(ms, " ms"), Left - 8, Y(ms) + 4, LabelSize, Ink, false,
                true);
  }
  plot.Line(Left, Y(0), Right, Y(0), 1, Ink);
  for (const FrameReport f : report.frames) {
    if (f.fate == Fate::Shown)
      plot.Dot(plot.X(f.shownUs), Y(f.latenessMs), 2, ShownColour);
    if (f.fate == Fate::DroppedDisplay)
      plot.Dot(plot.X(f.droppedUs), Y(f.latenessMs), 2, DisplayDropColour);
  }
  for (std::size_t i = 0; i < report.thresholds.size(); ++i) {
    const ThresholdSpan& span = report.thresholds[i];
    plot.Line(plot.X(span.fromUs), Y(span.thresholdMs), plot.X(span.toUs),
              Y(span.thresholdMs), 2, ThresholdColour);
    // A vertical line at the span's end joins it to the next threshold, making a staircase; the
    // last span has nothing to join.
    if (i + 1 < report.thresholds.size())
      plot.Line(plot.X(span.toUs), Y(span.thresholdMs), plot.X(span.toUs),
                Y(report.thresholds[i + 1].thresholdMs), 2, ThresholdColour);
  }
  canvas.Text("lateness", Left, LatenessTop - 8, LabelSize, Ink);
  Legend(&canvas, &plot);
  return canvas.Finish();
}

}  // namespace OrvPlay
