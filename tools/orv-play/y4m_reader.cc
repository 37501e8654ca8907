/*
 * Opens a YUV4MPEG2 file and reads its frames by index. Open checks the stream header, then walks
 * the whole file, or its first maxFrames frames, from one frame header to the next and records
 * where each frame's data begins, so broken or cut-off input is reported before any picture data
 * is read. ReadFrame then needs one seek and one read, and frames can be fetched in any order.
 */
#include "y4m_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace OrvPlay {
namespace {

constexpr char StreamMagic[] = "YUV4MPEG2";
constexpr char FrameMagic[] = "FRAME";
// Longer header lines than these are taken as a broken file, not read on.
constexpr std::size_t MaxStreamHeaderBytes = 4096;
constexpr std::size_t MaxFrameHeaderBytes = 1024;
// At 16384 x 16384 an I420 frame takes 402653184 bytes, so frame sizes still fit a signed 32-bit
// integer.
constexpr std::uint32_t MaxFrameSide = 16384;

// These tags differ in where the chroma samples lie, not in the plane layout. The whole value must
// match, so "420p10" is refused.
const char* const AcceptedChroma[] = {"420jpeg", "420paldv", "420mpeg2", "420"};

// "12th", "1st", "22nd", ...: frame numbers count from 0, so messages give
// the ordinal too.
std::string Ordinal(std::int64_t n) {
  const char* suffix = "th";
  // 11, 12 and 13 keep "th", also after a hundred: 111 gives "111th" but 121 gives "121st".
  if (n % 100 < 11 || n % 100 > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

std::string FrameName(std::int64_t index) {
  return "frame " + std::to_string(index) + " (the " + Ordinal(index + 1) + ")";
}

enum class LineResult { Done, EndOfFile, CutOff, TooLong };

// Reads up to and including '\n'; `line` gets the text without it.
LineResult ReadLine(std::FILE* file, std::size_t maxBytes, std::string* line) {
  line->clear();
  for (;;) {
    int c = std::fgetc(file);
    // With text already collected, the file ends inside a line, which Open treats as broken; with
    // none, it ended between lines.
    if (c == EOF)
      return line->empty() ? LineResult::EndOfFile : LineResult::CutOff;
    // Testing for the line end first lets a line of exactly maxBytes pass.
    if (c == '\n') return LineResult::Done;
    if (line->size() >= maxBytes) return LineResult::TooLong;
    line->push_back(static_cast<char>(c));
  }
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    // Skips the empty words that repeated spaces would make; ParseStreamHeader relies on this when
    // it reads each word's first character.
    if (end > start) words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool ParseCount(const std::string& text, std::uint32_t max,
                std::uint32_t* value) {
  // Ten digits hold the largest 32-bit value and cannot overflow `n`, so 4294967296 is parsed in
  // full and then refused by the range check.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Refusing 0 keeps the rate's denominator usable as a divisor.
  if (n == 0 || n > max) return false;
  *value = static_cast<std::uint32_t>(n);
  return true;
}

// Checks the stream header words; empty on success, else the reason.
std::string ParseStreamHeader(const std::vector<std::string>& words,
                              VideoFormat* format) {
  bool hasWidth = false;
  bool hasHeight = false;
  bool hasRate = false;
  // Stands when the header has no C tag.
  std::string chroma = "420jpeg";
  for (std::size_t i = 1; i < words.size(); ++i) {
    const char tag = words[i][0];
    const std::string value = words[i].substr(1);
    switch (tag) {
      case 'W':
        if (!ParseCount(value, MaxFrameSide, &format->width))
          return "frame width 'W" + value + "' is not a number from 1 to " +
                 std::to_string(MaxFrameSide);
        hasWidth = true;
        break;
      case 'H':
        if (!ParseCount(value, MaxFrameSide, &format->height))
          return "frame height 'H" + value + "' is not a number from 1 to " +
                 std::to_string(MaxFrameSide);
        hasHeight = true;
        break;
      case 'F': {
        std::size_t colon = value.find(':');
        if (colon == std::string::npos ||
            !ParseCount(value.substr(0, colon), 0xFFFFFFFFu,
                        &format->rateNumerator) ||
            !ParseCount(value.substr(colon + 1), 0xFFFFFFFFu,
                        &format->rateDenominator))
          return "frame rate 'F" + value +
                 "' is not of the form F<frames>:<seconds>, e.g. F30:1";
        hasRate = true;
        break;
      }
      case 'C':
        chroma = value;
        break;
      default:
        break;  // interlacing, aspect, comments: not needed to play
    }
  }
  if (!hasWidth) return "no frame width (W tag)";
  if (!hasHeight) return "no frame height (H tag)";
  if (!hasRate) return "no frame rate (F tag)";
  for (const char* accepted : AcceptedChroma) {
    if (chroma == accepted) return "";
  }
  return "chroma 'C" + chroma +
         "' is not 8-bit 4:2:0; convert the video with "
         "ffmpeg -i INPUT -pix_fmt yuv420p OUTPUT.y4m";
}

}  // namespace

Y4mReader::Y4mReader(std::string path, std::FILE* file)
    : path_(std::move(path)),
      file_(file),
      format_{0, 0, 0, 0},
      frameBytes_(0) {}

Y4mReader::~Y4mReader() { std::fclose(file_); }

std::unique_ptr<Y4mReader> Y4mReader::Open(const std::string& path,
                                           std::int64_t maxFrames,
                                           std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return nullptr;
  }
  // The reader owns `file` from here, and its destructor closes it on each failed return below.
  std::unique_ptr<Y4mReader> reader(new Y4mReader(path, file));
  struct stat info;
  // The index needs a known size and seeking, which a pipe does not offer.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file";
    return nullptr;
  }
  const std::int64_t fileBytes = info.st_size;

  std::string line;
  LineResult read = ReadLine(file, MaxStreamHeaderBytes, &line);
  std::vector<std::string> words = SplitWords(line);
  if (read != LineResult::Done || words.empty() || words[0] != StreamMagic) {
    *error = path +
             ": header: not a YUV4MPEG2 file (it must begin with a line "
             "'YUV4MPEG2 W<width> H<height> F<rate> ...')";
    return nullptr;
  }
  std::string problem = ParseStreamHeader(words, &reader->format_);
  if (!problem.empty()) {
    *error = path + ": header: " + problem;
    return nullptr;
  }
  reader->frameBytes_ =
      I420Bytes(reader->format_.width, reader->format_.height);
  const auto frameBytes = static_cast<std::int64_t>(reader->frameBytes_);

  // A maxFrames of 0 means no limit.
  for (std::int64_t index = 0; maxFrames == 0 || index < maxFrames; ++index) {
    read = ReadLine(file, MaxFrameHeaderBytes, &line);
    if (read == LineResult::EndOfFile) break;
    words = SplitWords(line);
    // Only the first word counts; parameters after FRAME are ignored.
    if (read != LineResult::Done || words.empty() || words[0] != FrameMagic) {
      *error = path + ": " + FrameName(index) +
               ": broken frame header (expected a line beginning 'FRAME')";
      return nullptr;
    }
    const std::int64_t dataOffset = ftello(file);
    // A seek past the end of a file can succeed, so the size has to be compared here. With 12-byte
    // frames, data at 60 in a file of 70 bytes needs 72 and is reported as having 10 of its 12
    // bytes.
    if (dataOffset < 0 || dataOffset + frameBytes > fileBytes) {
      *error = path + ": " + FrameName(index) + " is truncated: it has " +
               std::to_string(fileBytes - dataOffset) + " of its " +
               std::to_string(frameBytes) + " bytes";
      return nullptr;
    }
    reader->frameOffsets_.push_back(dataOffset);
    if (fseeko(file, dataOffset + frameBytes, SEEK_SET) != 0) {
      *error = path + ": " + FrameName(index) + ": cannot seek past it";
      return nullptr;
    }
  }
  if (reader->frameOffsets_.empty()) {
    *error = path + ": has no frames";
    return nullptr;
  }
  return reader;
}

// `index` must be from 0 to one below the number of recorded frames, and `dst` must hold
// frameBytes_ bytes. A file shortened since Open gives a short read and false, with `dst` perhaps
// partly written.
bool Y4mReader::ReadFrame(std::int64_t index, std::uint8_t* dst,
                          std::string* error) {
  if (fseeko(file_, frameOffsets_[static_cast<std::size_t>(index)], SEEK_SET) !=
          0 ||
      std::fread(dst, 1, frameBytes_, file_) != frameBytes_) {
    *error = path_ + ": " + FrameName(index) + ": cannot be read any more";
    return false;
  }
  return true;
}

}  // namespace OrvPlay
