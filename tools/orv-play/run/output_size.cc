#include "run/output_size.h"

#include <algorithm>
#include <cmath>

namespace OrvPlay {
namespace {

// Slack for sizes worked out in floating point that land on a whole pixel.
constexpr double Slack = 1e-9;

std::uint32_t Bound(double side) {
  return static_cast<std::uint32_t>(
      std::clamp<double>(std::lround(side), MinOutputSide, MaxOutputSide));
}

// Rows in whole groups, at least MinOutputSide (itself a whole number of
// groups).
std::uint32_t WholeGroups(double rows) {
  const auto whole = static_cast<std::uint32_t>(
      std::min<double>(std::floor(rows + Slack), MaxOutputSide));
  return std::max(whole / OutputRowGroup * OutputRowGroup, MinOutputSide);
}

}  // namespace

OutputPlan PlanOutput(std::uint32_t windowWidth, std::uint32_t windowHeight,
                      std::uint32_t scale) {
  int shift = 0;
  while ((1u << shift) < scale) ++shift;
  OutputPlan plan = {};
  plan.askedWidth = windowWidth >> shift;
  plan.askedHeight = windowHeight >> shift;
  plan.keepsShape = true;

  const auto inBounds = [](std::uint32_t side) {
    return side >= MinOutputSide && side <= MaxOutputSide;
  };
  if (inBounds(plan.askedWidth) && inBounds(plan.askedHeight) &&
      plan.askedHeight % OutputRowGroup == 0) {
    plan.width = plan.askedWidth;
    plan.height = plan.askedHeight;
  } else {
    const double divisor = static_cast<double>(1u << shift);
    const double width = windowWidth / divisor;
    const double height = windowHeight / divisor;
    const double aspect = static_cast<double>(windowWidth) / windowHeight;
    // Any factor from `least` to `most` brings both sides within bounds.
    const double least =
        std::max(MinOutputSide / width, MinOutputSide / height);
    const double most = std::min(MaxOutputSide / width, MaxOutputSide / height);
    if (least <= most * (1 + Slack)) {
      const double factor = std::clamp(1.0, least, most);
      plan.height = WholeGroups(height * factor);
      // Rows cut to whole groups can leave a narrow picture too narrow;
      // one group more then keeps it within bounds.
      if (std::lround(plan.height * aspect) <
              static_cast<long>(MinOutputSide) &&
          plan.height + OutputRowGroup <= MaxOutputSide)
        plan.height += OutputRowGroup;
      plan.width = Bound(plan.height * aspect);
    } else {
      plan.keepsShape = false;
      plan.width = Bound(width * most);
      plan.height = WholeGroups(height * most);
    }
  }
  plan.windowWidth = plan.width << shift;
  plan.windowHeight = plan.height << shift;
  return plan;
}

}  // namespace OrvPlay
