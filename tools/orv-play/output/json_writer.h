// JsonWriter: writes JSON text one value at a time, with the commas,
// nesting and string escapes handled, two-space indented.
//
// Thread-safety: one thread at a time.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_JSON_WRITER_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace OrvPlay {

class JsonWriter {
 public:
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

  // The text, with a final newline.
  std::string Text() const { return text_ + "\n"; }

 private:
  void BeforeValue();
  void Newline();
  void Close(char bracket);
  void AppendString(const std::string& value);

  std::string text_;
  // Per open container: whether it already holds a value.
  std::vector<bool> hasValue_;
  bool afterKey_ = false;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_JSON_WRITER_H_
