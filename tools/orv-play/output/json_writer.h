// JsonWriter: writes JSON text one value at a time, with the commas,
// nesting and string escapes handled, two-space indented. Held whole, or
// handed to a sink piece by piece as it grows, so that a long run's summary
// is never all in memory at once.
//
// Thread-safety: one thread at a time.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_JSON_WRITER_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_JSON_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace OrvPlay {

class JsonWriter {
 public:
  using Sink = std::function<void(const char* data, std::size_t size)>;

  // Text() gives the whole text.
  JsonWriter() = default;
  // The text goes to `sink` in pieces of about PieceBytes; Finish gives it
  // the rest.
  explicit JsonWriter(Sink sink);

  // Inside an object every value is preceded by Key.
  JsonWriter& Key(const std::string& key);
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& String(const std::string& value);
  JsonWriter& Int(std::int64_t value);
  // Finite numbers with up to `digits` decimals; others as null.
  JsonWriter& Number(double value, int digits = 3);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The text, with a final newline (without a sink).
  std::string Text() const { return text_ + "\n"; }
  // Hands the rest of the text, with a final newline, to the sink.
  void Finish();

  static constexpr std::size_t PieceBytes = 64 * 1024;

 private:
  void BeforeValue();
  void Newline();
  void Close(char bracket);
  void AppendString(const std::string& value);

  Sink sink_;
  std::string text_;  // with a sink, what it has not been given yet
  // Per open container: whether it already holds a value.
  std::vector<bool> hasValue_;
  bool afterKey_ = false;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_JSON_WRITER_H_
