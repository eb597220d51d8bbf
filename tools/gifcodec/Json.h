#pragma once
// Just enough JSON writing for one object per line.

#include <cstdint>
#include <string>
#include <string_view>

namespace gifcodec_tool {

// A JSON string literal; bytes that are not valid UTF-8 become \u00XX.
std::string JsonString(std::string_view bytes);

// Builds one object or array in order, inserting the commas.
class JsonWriter {
public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray(std::string_view key);
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view k);
  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(bool b);
  JsonWriter& value(long long n);
  JsonWriter& value(int n) { return value(static_cast<long long>(n)); }
  JsonWriter& null();
  template <class T> JsonWriter& field(std::string_view k, const T& v) { key(k); return value(v); }
  JsonWriter& nullField(std::string_view k) { key(k); return null(); }
  const std::string& str() const { return out_; }

private:
  void separate();
  std::string out_;
  bool needComma_ = false;
};

} // namespace gifcodec_tool
