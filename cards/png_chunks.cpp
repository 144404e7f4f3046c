/*
 * Walks the chunks of a PNG (length, type, data, CRC) to pull out chosen texts or to rebuild the
 * file with new ones. Reading goes through a ByteSource and looks at a chunk's header, and at the
 * keyword of a text chunk, before it decides to load the data. Rewriting works on a whole PNG in
 * memory: kept chunks are copied byte for byte, and new ones go through put_chunk, which derives
 * length and CRC from the same data. The same helper builds a small one-colour image from nothing.
 */
#include "cards/png_chunks.h"

#include <zlib.h>

#include <algorithm>

namespace ql {

namespace {

// The greatest length the PNG format allows for a chunk, 2^31 - 1.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr std::size_t kKeywordPeek = 80;  // keyword (1-79 bytes) and its NUL

// Big-endian, as PNG stores its numbers. Without the casts to unsigned char, bytes from 0x80 up
// could be sign-extended into the higher bits. The caller makes sure that four bytes are there.
std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

void put32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// A chunk's CRC covers its type and data but not its length, so both are fed into one running
// value.
std::uint32_t crc_of(std::string_view type, std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    // Chunks are below 2 GiB, but crc32 takes uInt lengths: feed it in pieces.
    std::size_t at = 0;
    // Empty data skips the loop. That matters because zlib's crc32 answers a null pointer with its
    // start value, which would lose the part already computed over the type.
    while (at < data.size()) {
        const std::size_t n = std::min<std::size_t>(data.size() - at, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
        at += n;
    }
    return static_cast<std::uint32_t>(crc);
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    out += type;
    out += data;
    put32(out, crc_of(type, data));
}

// zlib data inflated up to `limit` bytes; nullopt when corrupt or larger.
std::optional<std::string> inflate_limited(std::string_view in, std::size_t limit) {
    // Zeroed on purpose: inflateInit reads the allocator and input fields, and null there means
    // the defaults.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    std::string out;
    char buf[16384];
    int r = Z_OK;
    while (r != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        r = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR, which zlib gives when it can make no progress (empty input, for one), ends
        // the loop here as well.
        if (r != Z_OK && r != Z_STREAM_END) break;
        out.append(buf, sizeof buf - zs.avail_out);
        // Checked after each piece, so a small input that expands enormously is stopped at most
        // one 16 KiB buffer past the limit.
        if (out.size() > limit) {
            r = Z_MEM_ERROR;
            break;
        }
        // The room left in the buffer is part of the test: with a full buffer, zlib may still hold
        // output although the input is used up, so the loop goes round once more.
        if (r == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // truncated
    }
    // Each way out of the loop passes here, so the inflate state is freed on failure too.
    inflateEnd(&zs);
    if (r != Z_STREAM_END) return std::nullopt;
    return out;
}

bool is_text_type(std::string_view t) { return t == "tEXt" || t == "zTXt" || t == "iTXt"; }

// The text of a text chunk's data; error set when it is malformed.
std::optional<PngText> decode_text(std::string_view type, std::string_view data, std::size_t limit,
                                   std::string& error) {
    // A keyword is 1 to 79 bytes long and ends at the first NUL; without that end there is no
    // telling keyword from text.
    const std::size_t nul = data.find('\0');
    if (nul == std::string_view::npos || nul == 0 || nul > 79) {
        error = "图片中的文字块格式不对";
        return std::nullopt;
    }
    PngText t{std::string(data.substr(0, nul)), {}};
    std::string_view rest = data.substr(nul + 1);
    // Plain text is not measured against limit here, since read_png_texts has already refused a
    // chunk longer than that.
    if (type == "tEXt") {
        t.text = std::string(rest);
        return t;
    }
    if (type == "zTXt") {
        // The byte after the keyword names the compression method; 0, deflate, is the one PNG
        // defines.
        if (rest.empty() || rest[0] != 0) {
            error = "图片中的压缩文字块格式不对";
            return std::nullopt;
        }
        auto text = inflate_limited(rest.substr(1), limit);
        if (!text) {
            error = "图片中的压缩文字块已损坏或过大";
            return std::nullopt;
        }
        t.text = std::move(*text);
        return t;
    }
    // iTXt: compression flag, method, language tag\0, translated keyword\0, text.
    if (rest.size() < 2) {
        error = "图片中的国际化文字块格式不对";
        return std::nullopt;
    }
    // The method byte counts only when the flag says the text is compressed.
    const bool compressed = rest[0] != 0;
    if (compressed && rest[1] != 0) {
        error = "图片中的国际化文字块压缩方式未知";
        return std::nullopt;
    }
    rest.remove_prefix(2);
    // Drops the language tag and the translated keyword, either of which may be empty: "en\0\0Hi"
    // leaves "Hi".
    for (int i = 0; i < 2; ++i) {
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos) {
            error = "图片中的国际化文字块格式不对";
            return std::nullopt;
        }
        rest.remove_prefix(end + 1);
    }
    if (!compressed) {
        t.text = std::string(rest);
        return t;
    }
    auto text = inflate_limited(rest, limit);
    if (!text) {
        error = "图片中的压缩文字块已损坏或过大";
        return std::nullopt;
    }
    t.text = std::move(*text);
    return t;
}

}  // namespace

// The source keeps a view and no copy, so the bytes it was made from must outlive it.
bool MemorySource::read(std::uint64_t offset, std::size_t n, std::string& out) {
    // Written as a subtraction so that a huge n cannot overflow the sum. Reading 0 bytes right at
    // the end succeeds.
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    out.assign(bytes_.substr(static_cast<std::size_t>(offset), n));
    return true;
}

FileSource::FileSource(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    std::error_code ec;
    size_ = std::filesystem::file_size(path, ec);
    if (ec) in_.close();
}

bool FileSource::read(std::uint64_t offset, std::size_t n, std::string& out) {
    if (!in_ || offset > size_ || n > size_ - offset) return false;
    out.resize(n);
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(out.data(), static_cast<std::streamsize>(n));
    // A short read leaves the stream in a failed state, and the check at the top would then refuse
    // each later read, so the state is cleared.
    if (static_cast<std::size_t>(in_.gcount()) != n) {
        in_.clear();
        return false;
    }
    return true;
}

bool starts_like_png(std::string_view head) { return head.starts_with(PNG_SIGNATURE); }

PngTextResult read_png_texts(ByteSource& src, const std::set<std::string>& wanted,
                             std::size_t max_text) {
    PngTextResult r;
    std::string buf;
    if (!src.read(0, 8, buf) || !starts_like_png(buf)) {
        r.error = "这不是 PNG 图片";
        return r;
    }
    // Offset of the current chunk's length field. The first chunk starts right after the 8 bytes
    // of signature.
    std::uint64_t at = 8;
    bool first = true;
    while (true) {
        // Running out of bytes at this point means that no IEND was met.
        if (!src.read(at, 8, buf)) {
            r.error = "PNG 图片不完整（缺少结尾）";
            return r;
        }
        const std::uint32_t length = be32(buf, 0);
        const std::string type = buf.substr(4, 4);
        const bool type_ok = std::all_of(type.begin(), type.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
        if (length > kMaxChunkLength || !type_ok || (first && type != "IHDR")) {
            r.error = "PNG 图片已损坏";
            return r;
        }
        first = false;
        const std::uint64_t data_at = at + 8;
        bool wanted_text = false;
        if (is_text_type(type)) {
            // The keyword decides before anything else is read: a card chunk too large is
            // refused by its declared size, whether or not the file really holds that much.
            std::string head;
            // read() wants exactly n bytes, so the peek is cut to what the file still holds: a
            // chunk that declares 500 bytes with 10 left is peeked for 10. The comparison keeps
            // the unsigned subtraction from wrapping.
            const std::uint64_t peek = std::min<std::uint64_t>(
                {length, kKeywordPeek, src.size() > data_at ? src.size() - data_at : 0});
            src.read(data_at, static_cast<std::size_t>(peek), head);
            wanted_text = wanted.contains(head.substr(0, head.find('\0')));
            if (wanted_text && length > max_text) {
                r.error =
                    "角色卡数据过大（" + std::to_string(length / (1024 * 1024)) + " MB），未读取";
                return r;
            }
        }
        // IEND has to pass this as well, so its CRC field must be present although its value is
        // not compared.
        if (data_at + length + 4 > src.size()) {
            r.error = "PNG 图片不完整（数据被截断）";
            return r;
        }
        // Bytes after IEND are ignored.
        if (type == "IEND") return r;
        if (wanted_text) {
            {
                std::string data;
                std::string crc;
                if (!src.read(data_at, length, data) || !src.read(data_at + length, 4, crc)) {
                    r.error = "PNG 图片不完整（数据被截断）";
                    return r;
                }
                // Unwanted chunks are skipped unread, so a bad CRC in the image data goes
                // unnoticed here.
                if (crc_of(type, data) != be32(crc, 0)) {
                    r.error = "PNG 图片中的角色卡数据校验失败，文件已损坏";
                    return r;
                }
                // decode_text puts its message straight into r.error. Texts collected before a
                // fault stay in the result, so callers have to look at error first.
                auto text = decode_text(type, data, max_text, r.error);
                if (!text) return r;
                r.texts.push_back(std::move(*text));
            }
        }
        // With the 13 bytes of IHDR, for example, the walk goes from 8 to 8 + 8 + 13 + 4 = 33.
        at = data_at + length + 4;
    }
}

std::optional<std::string> png_with_texts(std::string_view png, const std::vector<PngText>& texts) {
    if (!starts_like_png(png)) return std::nullopt;
    std::set<std::string> replaced;
    for (const auto& t : texts) replaced.insert(t.keyword);
    std::string out(PNG_SIGNATURE);
    std::size_t at = 8;
    while (true) {
        // 12 is a chunk without its data: 4 bytes each for length, type and CRC.
        if (at + 12 > png.size()) return std::nullopt;
        const std::uint32_t length = be32(png, at);
        if (length > kMaxChunkLength || at + 12 + length > png.size()) return std::nullopt;
        const std::string_view type = png.substr(at + 4, 4);
        const std::string_view data = png.substr(at + 8, length);
        if (type == "IEND") {
            // Adding '\0' as a char keeps the separator, where a "\0" literal would add nothing.
            for (const auto& t : texts) put_chunk(out, "tEXt", t.keyword + '\0' + t.text);
            put_chunk(out, "IEND", "");
            return out;
        }
        bool drop = false;
        if (is_text_type(type)) {
            const std::string keyword(data.substr(0, data.find('\0')));
            drop = replaced.contains(keyword);
        }
        // Copied with the CRC it came with, which is not verified.
        if (!drop) out.append(png.substr(at, 12 + length));
        at += 12 + length;
    }
}

std::string solid_png(int size, std::uint32_t rgb) {
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(size));
    put32(ihdr, static_cast<std::uint32_t>(size));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::string raw;
    // Each row is one filter byte and three bytes per pixel: size 2 needs 2 * (2 * 3 + 1) = 14
    // bytes.
    raw.reserve(static_cast<std::size_t>(size) * (size * 3 + 1));
    for (int y = 0; y < size; ++y) {
        // Filter type 0: the row's bytes are stored as they are.
        raw.push_back('\0');
        for (int x = 0; x < size; ++x) {
            raw.push_back(static_cast<char>(rgb >> 16));
            raw.push_back(static_cast<char>(rgb >> 8));
            raw.push_back(static_cast<char>(rgb));
        }
    }
    // compressBound gives the worst case, so the output fits. compress then puts the real length
    // into packed_size, and the string is cut to it.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(packed_size);
    std::string out(PNG_SIGNATURE);
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", "");
    return out;
}

}  // namespace ql
