#pragma once
// The codec speaks the language of its string table; people who run gifcodec read English. Each
// codec message number has an English sentence here, and scripts get the number itself.

#include <optional>
#include <string>
#include <vector>

namespace gifcodec_tool {

struct CodecMessage {
  int code;            // the codec's message number
  const char* english; // may hold one %s for what the codec's text fills in
};

// Every codec message number with its English sentence.
const std::vector<CodecMessage>& CodecMessages();
// The English sentence of a message number; nullptr for a number the table lacks.
const char* EnglishText(int code);

// The message number of a codec text as an exception carries it, or nullopt for a text that is
// not one of the codec's (the platform's and the tool's own are English already).
std::optional<int> MessageCode(const std::string& text);

// The text with every codec message in it put into English; the rest stays as it is.
std::string InEnglish(const std::string& text);

} // namespace gifcodec_tool
