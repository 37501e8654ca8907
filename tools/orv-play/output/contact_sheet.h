// DrawContactSheet: the thumbnails of frames shown across the clip on one
// picture, in rows of four, each labelled with its source frame number.
//
// Thread-safety: a pure function.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_CONTACT_SHEET_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_CONTACT_SHEET_H_

#include <string>
#include <vector>

#include "base/image.h"
#include "output/snapshot_writer.h"

namespace OrvPlay {

// An empty Image when there are no thumbnails.
Image DrawContactSheet(const std::vector<Thumbnail>& thumbnails,
                       const std::string& title);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_CONTACT_SHEET_H_
