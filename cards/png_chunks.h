#pragma once

// PNG files at the level of chunks: finding the text chunks (tEXt, zTXt, iTXt) of given keywords
// with their CRCs checked, and writing a PNG with text chunks of our own. The image data itself
// is never decoded here.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

inline constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// Random access to the bytes of a file or of memory, so a huge chunk can be skipped unread.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual std::uint64_t size() const = 0;
    // Exactly n bytes at offset into out; false when they are not there.
    virtual bool read(std::uint64_t offset, std::size_t n, std::string& out) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, std::size_t n, std::string& out) override;

private:
    std::string_view bytes_;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path);
    [[nodiscard]] bool is_open() const { return static_cast<bool>(in_); }
    [[nodiscard]] std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::size_t n, std::string& out) override;

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

struct PngText {
    std::string keyword;
    std::string text;  // as stored (tEXt: Latin-1 bytes; iTXt: UTF-8), decompressed
};

struct PngTextResult {
    std::string error;  // "" when the chunk walk reached IEND without a fault
    std::vector<PngText> texts;
};

[[nodiscard]] bool starts_like_png(std::string_view head);

// Walks the chunks and collects the text chunks whose keyword is in `wanted`, checking each one's
// CRC. A wanted chunk whose stored or decompressed size exceeds `max_text` is refused by its
// size, before its data is read.
PngTextResult read_png_texts(ByteSource& source, const std::set<std::string>& wanted,
                             std::size_t max_text);

// `png` with every text chunk of the keywords in `texts` removed and `texts` added as tEXt chunks
// before IEND; nullopt when `png` is no well-formed PNG.
std::optional<std::string> png_with_texts(std::string_view png, const std::vector<PngText>& texts);

// A plain square PNG of one colour (0xRRGGBB): the portrait of last resort.
std::string solid_png(int size, std::uint32_t rgb);

}  // namespace ql
