#pragma once
// Turns a manifest into the resource table compiled into the viewer: the presentation headers
// in their byte layout and the picture files as they are.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "Manifest.h"

namespace rescomp {

struct CompiledResource {
  ResourceType type = ResourceType::RCData;
  int number = 0;
  std::vector<std::uint8_t> bytes;
};

struct CompiledTable {
  std::vector<CompiledResource> resources; // sorted by type, then number
  std::vector<std::filesystem::path> inputs; // every file read, for the depfile
};

// Title, NUL, slide count, then 4 bytes per slide: kind, seconds, resource number (little-endian).
std::vector<std::uint8_t> EncodeHeader(const HeaderLine& header);

// Reads the files the manifest names, relative to baseDir. A file that cannot be read, or a
// bitmap that is no BMP file, is a ManifestError at its line. Bitmaps lose their 14-byte file
// header: the viewer loads the device-independent bitmap that follows it.
CompiledTable CompileManifest(const Manifest& manifest, const std::filesystem::path& baseDir);

// C++ source that defines Player::EmbeddedResources() over the table.
std::string TableSource(const CompiledTable& table, std::string_view manifestName);

// A byte string as the body of a C++ string literal, without the quotes: printable characters
// as they are, everything else as a three-digit octal escape, which no following digit can
// extend.
std::string EscapeBytes(const std::uint8_t* data, std::size_t size);

// "target: input input ..." in the make syntax that Ninja reads.
std::string DepfileText(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs);

// Writes through a temporary file beside the target, so a failed run leaves no half-written output.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view contents);

// The whole run: rescomp MANIFEST -o SOURCE [--depfile DEPFILE]. Messages go to err.
int RunCompiler(const std::vector<std::string>& args, std::ostream& err);

} // namespace rescomp
