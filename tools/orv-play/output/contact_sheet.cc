/*
 * Lays the thumbnails out in a grid, left to right and then down, in the order given. The sheet's
 * size is worked out first from the count and the tallest thumbnail, then the title, pictures and
 * labels are drawn on one Canvas.
 */
#include "output/contact_sheet.h"

#include <algorithm>

#include "output/canvas.h"

namespace OrvPlay {
namespace {

constexpr std::uint32_t Columns = 4;
constexpr std::uint32_t Margin = 16;
constexpr std::uint32_t TitleHeight = 40;
constexpr std::uint32_t LabelHeight = 24;
constexpr double TitleSize = 18;
constexpr double LabelSize = 14;
constexpr Colour Background = {0.12, 0.12, 0.14};
constexpr Colour TextColour = {0.92, 0.92, 0.92};

}  // namespace

Image DrawContactSheet(const std::vector<Thumbnail>& thumbnails,
                       const std::string& title) {
  if (thumbnails.empty()) return Image();
  // All rows share the tallest height, so labels line up even when thumbnails differ in height.
  std::uint32_t cellHeight = 0;
  for (const Thumbnail& t : thumbnails)
    cellHeight = std::max(cellHeight, t.image.height);
  const auto count = static_cast<std::uint32_t>(thumbnails.size());
  // Fewer than four thumbnails make a narrower sheet.
  const std::uint32_t columns = std::min(Columns, count);
  // Rounds up: 5 thumbnails give (5 + 3) / 4 = 2 rows.
  const std::uint32_t rows = (count + Columns - 1) / Columns;
  const std::uint32_t width = Margin + columns * (ThumbnailWidth + Margin);
  const std::uint32_t height =
      TitleHeight + rows * (cellHeight + LabelHeight + Margin) + Margin;

  Canvas canvas(width, height, Background);
  canvas.Text(title, Margin, TitleHeight - 14, TitleSize, TextColour, true);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Thumbnail& t = thumbnails[i];
    // Index 5 falls in column 5 % 4 = 1 and row 5 / 4 = 1, both counted from 0.
    const double x = Margin + (i % Columns) * (ThumbnailWidth + Margin);
    const double y =
        TitleHeight + (i / Columns) * (cellHeight + LabelHeight + Margin);
    canvas.DrawImage(t.image, x, y, t.image.width, t.image.height);
    canvas.Text("frame " + std::to_string(t.source), x,
                y + cellHeight + LabelHeight - 7, LabelSize, TextColour);
  }
  return canvas.Finish();
}

}  // namespace OrvPlay
